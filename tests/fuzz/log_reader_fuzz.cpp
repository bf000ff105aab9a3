// The log reader on any bytes: it takes files from anywhere (the plot, the
// simulator's replay), so whatever comes in, it either reads rows or says
// in one line what is wrong, and never reads past its input. What it reads
// then goes through the plot's columns, scales and time axis (on a picture
// of at most 512 columns), which must end with finite, bounded ticks and
// every value inside its strip.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "datalog/log_reader.h"
#include "plot_scale.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "log reader fuzz: %s\n", what);
    std::abort();
}

// The gauges' scales the plot widens; any sane pair does.
constexpr double gauge_min[log_value_count] = {0, -55, -55, 0, 0, 0, 0, 0, 0, 0};
constexpr double gauge_max[log_value_count] = {8000, 125, 125, 90, 75, 720, 75, 15, 1250, 100};

void check_scale(const Scale& s)
{
    if (!std::isfinite(s.lo) || !std::isfinite(s.hi) || s.lo > s.hi)
        fail("a scale is not finite");
    if (s.ticks.empty() || s.ticks.size() > static_cast<std::size_t>(plot_max_ticks))
        fail("a scale has no ticks or too many");
    for (std::size_t i = 0; i < s.ticks.size(); ++i) {
        if (!std::isfinite(s.ticks[i].value) || s.ticks[i].label.empty() || s.ticks[i].label.size() > 24)
            fail("a tick is not finite or its label not short");
        if (i > 0 && !(s.ticks[i].value > s.ticks[i - 1].value))
            fail("ticks do not rise");
    }
}

void check_in_strip(const Scale& s, double v)
{
    double y = scale_y(s, v, 100, 50);
    if (!(y >= 100 && y <= 150))
        fail("a value is drawn outside its strip");
}

void plot(const EngineLog& log, int columns)
{
    const double t0 = log.rows.front().time_s;
    PlotData data(t0, plot_time_end(t0, log.rows.back().time_s), columns);
    for (const LogRow& row : log.rows)
        data.add(row);
    if (data.rows() != log.rows.size() || data.marks().size() != static_cast<std::size_t>(data.columns()) + 1)
        fail("rows or marks lost");
    for (int v = 0; v < log_value_count; ++v) {
        Scale s = data.scale(v, gauge_min[v], gauge_max[v]);
        check_scale(s);
        for (const ColumnRange& r : data.ranges(v))
            if (r.used) {
                check_in_strip(s, r.min);
                check_in_strip(s, r.max);
            }
    }
    check_scale(time_scale(data.t0(), data.t1()));
    for (const FaultMark& mark : data.marks())
        if (mark.labels.size() > static_cast<std::size_t>(plot_fault_label_rows))
            fail("too many labels at one pixel");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the input's size, so reading past it is caught.
    std::string text(reinterpret_cast<const char*>(data), size);
    EngineLog log;
    std::string error;
    bool ok = parse_engine_log(std::string_view(text), "fuzz.csv", log, error);
    if (ok) {
        if (log.rows.empty())
            fail("a log read without rows");
        for (std::size_t i = 1; i < log.rows.size(); ++i)
            if (log.rows[i].time_s < log.rows[i - 1].time_s)
                fail("time goes back");
        plot(log, 1 + static_cast<int>(size % 512));
    } else {
        if (error.empty() || error.find('\n') != std::string::npos)
            fail("the error is not one line");
        if (error.compare(0, 8, "fuzz.csv") != 0)
            fail("the error does not name the file");
    }
    for (const std::string& w : log.warnings)
        if (w.find('\n') != std::string::npos)
            fail("a warning is not one line");
    return 0;
}

#include "plot_command.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "command_line.h"
#include "datalog/log_reader.h"
#include "host_calls.h"
#include "log_plot.h"
#include "output_file.h"

std::string default_plot_path(const std::string& log)
{
    std::string::size_type base = file_name_start(log);
    std::string::size_type dot = log.rfind('.');
    // Only a dot after the first character of the file name starts an ending: drive.csv becomes
    // drive.png, but .drive becomes .drive.png, and a dot in a folder's name is left alone.
    if (dot != std::string::npos && dot > base)
        return log.substr(0, dot) + ".png";
    return log + ".png";
}

bool parse_plot_seconds(const std::string& text, double& seconds)
{
    if (text.empty() || text.size() > 15 || text == ".")
        return false;
    double whole = 0, fraction = 0, scale = 1;
    bool point = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (point)
                fraction += (c - '0') * (scale /= 10);
            else
                whole = whole * 10 + (c - '0');
        } else {
            return false;
        }
    }
    seconds = whole + fraction;
    return true;
}

namespace {

// The log is read twice, which a pipe cannot be: a FIFO or a pipe
// (/dev/stdin, <(cat log.csv)) is refused at once, not waited on for a
// second writer. `size` is a file's size now; anything else is read as
// it comes (and a device that is no log refused by what it holds).
bool plottable_file(const std::string& path, std::uint64_t& size, std::string& error)
{
    size = max_log_bytes + 1;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!ec && (std::filesystem::is_fifo(status) || std::filesystem::is_socket(status))) {
        error = "cannot plot " + path + ": a pipe, not a file; save the log to a file and plot that";
        return false;
    }
    if (!ec && std::filesystem::is_regular_file(status)) {
        std::uintmax_t now = std::filesystem::file_size(path, ec);
        if (!ec)
            size = now;
    }
    return true;
}

std::string seconds_text(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}

} // namespace

int run_plot(const PlotRequest& request)
{
    std::string out = request.output.empty() ? default_plot_path(request.log) : request.output;
    std::string error = existing_output_problem(out, request.force, "-o");
    if (!error.empty()) { // before a long log is read
        std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
        return 1;
    }
    std::uint64_t size = 0;
    if (!plottable_file(request.log, size, error)) {
        std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
        return 1;
    }
    // Twice through the file, holding no row: first its length in time,
    // then each row into its pixel column; both up to where it ended when
    // reading began, so a log still being written plots as it was then.
    auto in_window = [&](double t) {
        return (!request.from || t >= *request.from) && (!request.to || t <= *request.to);
    };
    LogScan scan;
    double log_first = 0.0, log_last = 0.0, first_time = 0.0, last_time = 0.0;
    std::size_t in_rows = 0;
    auto times = [&](const LogRow& row) {
        if (scan.rows == 1)
            log_first = row.time_s;
        log_last = row.time_s;
        if (!in_window(row.time_s))
            return;
        if (++in_rows == 1)
            first_time = row.time_s;
        last_time = row.time_s;
    };
    if (!scan_engine_log_file(request.log, times, scan, error, size)) {
        std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& warning : scan.warnings)
        std::fprintf(stderr, "dashvane-cli: warning: %s\n", warning.c_str());
    const bool window = request.from || request.to;
    if (in_rows == 0) {
        std::string asked = request.from && request.to
                                ? "from " + seconds_text(*request.from) + " to " + seconds_text(*request.to) + " s"
                            : request.from ? "from " + seconds_text(*request.from) + " s on"
                                           : "up to " + seconds_text(*request.to) + " s";
        std::fprintf(stderr, "dashvane-cli: %s has no rows %s (its rows run from %s to %s s)\n", request.log.c_str(),
                     asked.c_str(), seconds_text(log_first).c_str(), seconds_text(log_last).c_str());
        return 1;
    }
    // The axis spans the window asked for, as far as the log goes.
    const double t0 = request.from ? std::max(*request.from, log_first) : first_time;
    const double t1 = request.to ? std::min(*request.to, log_last) : last_time;
    const int width = request.width ? request.width : plot_default_width;
    const int height = request.height ? request.height : plot_default_height;
    PlotData data(t0, plot_time_end(t0, t1), plot_columns(width));
    LogScan again;
    auto add = [&](const LogRow& row) {
        if (in_window(row.time_s))
            data.add(row);
    };
    if (!scan_engine_log_file(request.log, add, again, error, size) ||
        again.rows != scan.rows || data.last_time() != last_time) {
        std::fprintf(stderr, "dashvane-cli: %s\n",
                     error.empty() ? (request.log + ": the log changed while it was read").c_str() : error.c_str());
        return 1;
    }

    if (same_file(request.log, out)) {
        std::fprintf(stderr, "dashvane-cli: the plot %s would replace the log itself; name another with -o\n",
                     out.c_str());
        return 1;
    }
    std::string title = request.log.substr(file_name_start(request.log));
    if (window)
        title += ", " + seconds_text(t0) + " to " + seconds_text(t1) + " s";
    if (!write_log_plot(data, scan.has_time, title, out, width, height, error)) {
        std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote the plot of %zu rows to %s\n", data.rows(), absolute_path(out).c_str());
    return 0;
}

// dashvane-cli plot on a log of ten hours: 72,000 rows at 500 ms, read from
// the file, drawn and written as PNG, as the command does it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "datalog/log_reader.h"
#include "log_plot.h"

namespace {

constexpr int ten_hours_of_rows = 72000;

// A drive that sweeps up and down once a minute, with a fault lamp coming
// on and going out every quarter of an hour, in the log's own form.
// In the system's temporary directory, not wherever the bench is run from.
const std::filesystem::path work = std::filesystem::temp_directory_path() / "dashvane-plot-bench";

std::string write_ten_hour_log()
{
    std::error_code ignored;
    std::filesystem::create_directories(work, ignored);
    std::string path = (work / "ten hours.csv").string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return {};
    std::fputs("revs, water temp, air temp, throttle, injector period, injector timing, advance, volts, pressure, VAE, "
               "error 1, error 2, error 3, , revs, water temp, air temp, throttle, injector period, injector timing, "
               "advance, volts, pressure, VAE\r\n",
               f);
    for (int i = 0; i < ten_hours_of_rows; ++i) {
        double phase = std::fmod(i * 0.5, 60.0) / 60.0;
        double load = phase < 0.5 ? 2 * phase : 2 * (1 - phase);
        int error1 = (i / 1800) % 2 ? 0x21 : 0;
        std::fprintf(f,
                     "%f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %d, 0, 0, , %d, 80, 47, %d, 4, 46, 18, 94, %d, 29\r\n",
                     850 + 5150 * load, 88 + 6 * load, 30 + 8 * load, 0.5 + 70 * load, 2.6 + 10 * load,
                     360 - 180 * load, 12 + 18 * load, 14.13, 380 + 620 * load, 32 - 30 * load, error1,
                     static_cast<int>(10 + 65 * load), static_cast<int>(70 * load / 0.9),
                     static_cast<int>(30 + 50 * load));
    }
    std::fclose(f);
    return path;
}

void BM_PlotTenHours(benchmark::State& state)
{
    const std::string log_path = write_ten_hour_log();
    if (log_path.empty()) {
        state.SkipWithError("cannot write the log");
        return;
    }
    for (auto _ : state) {
        EngineLog log;
        std::string error;
        if (!read_engine_log(log_path, log, error) ||
            !write_log_plot(log, "ten hours.csv", (work / "ten hours.png").string(), plot_default_width,
                            plot_default_height, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["rows"] = ten_hours_of_rows;
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
}
BENCHMARK(BM_PlotTenHours)->Unit(benchmark::kMillisecond);

} // namespace

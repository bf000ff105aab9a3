// dashvane-cli plot on a log of ten hours: 72,000 rows at 500 ms, read from
// the file, drawn and written as PNG, as the command does it; and the
// command itself on a log of 10 million rows (about 1.9 GB, two months at
// two rows a second), with its peak memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "datalog/log_reader.h"
#include "log_plot.h"

namespace {

constexpr int ten_hours_of_rows = 72000;

// A drive that sweeps up and down once a minute, with a fault lamp coming
// on and going out every quarter of an hour, in the log's own form.
// In the system's temporary directory, not wherever the bench is run from.
const std::filesystem::path work = std::filesystem::temp_directory_path() / "dashvane-plot-bench";

std::string write_log(const char* name, int rows)
{
    std::error_code ignored;
    std::filesystem::create_directories(work, ignored);
    std::string path = (work / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return {};
    std::fputs("revs, water temp, air temp, throttle, injector period, injector timing, advance, volts, pressure, VAE, "
               "error 1, error 2, error 3, , revs, water temp, air temp, throttle, injector period, injector timing, "
               "advance, volts, pressure, VAE\r\n",
               f);
    for (int i = 0; i < rows; ++i) {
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
    if (std::fclose(f) != 0)
        return {};
    return path;
}

void BM_PlotTenHours(benchmark::State& state)
{
    const std::string log_path = write_log("ten hours.csv", ten_hours_of_rows);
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

// The command as a user runs it, in a process of its own, so its peak
// resident memory is its own: the log is streamed, so memory is bounded
// by the picture.
void BM_PlotTenMillionRows(benchmark::State& state)
{
    constexpr int rows = 10000000;
    const std::string log_path = write_log("ten million rows.csv", rows);
    if (log_path.empty()) {
        state.SkipWithError("cannot write the log");
        return;
    }
    const std::string png = (work / "ten million rows.png").string();
    long peak_kb = 0;
    for (auto _ : state) {
        const char* argv[] = {DASHVANE_CLI, "plot", log_path.c_str(), "-o", png.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, DASHVANE_CLI, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("cannot start dashvane-cli");
            break;
        }
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("dashvane-cli plot failed");
            break;
        }
        peak_kb = std::max(peak_kb, usage.ru_maxrss);
    }
    state.counters["rows"] = rows;
    state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024.0;
    state.counters["log_MB"] = static_cast<double>(std::filesystem::file_size(log_path)) / 1e6;
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
}
BENCHMARK(BM_PlotTenMillionRows)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

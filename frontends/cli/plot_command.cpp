#include "plot_command.h"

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
    if (dot != std::string::npos && dot > base)
        return log.substr(0, dot) + ".png";
    return log + ".png";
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
    LogScan scan;
    double first_time = 0.0, last_time = 0.0;
    auto times = [&](const LogRow& row) {
        if (scan.rows == 1)
            first_time = row.time_s;
        last_time = row.time_s;
    };
    if (!scan_engine_log_file(request.log, times, scan, error, size)) {
        std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& warning : scan.warnings)
        std::fprintf(stderr, "dashvane-cli: warning: %s\n", warning.c_str());
    const int width = request.width ? request.width : plot_default_width;
    const int height = request.height ? request.height : plot_default_height;
    PlotData data(first_time, plot_time_end(first_time, last_time), plot_columns(width));
    LogScan again;
    if (!scan_engine_log_file(request.log, [&](const LogRow& row) { data.add(row); }, again, error, size) ||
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
    if (!write_log_plot(data, scan.has_time, title, out, width, height, error)) {
        std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote the plot of %zu rows to %s\n", data.rows(), absolute_path(out).c_str());
    return 0;
}

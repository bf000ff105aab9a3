#include "plot_command.h"

#include <cstdio>
#include <sys/stat.h>

#include "command_line.h"
#include "kept_log.h"
#include "log_plot.h"

std::string default_plot_path(const std::string& log)
{
    std::string::size_type slash = log.rfind('/');
    std::string::size_type base = slash == std::string::npos ? 0 : slash + 1;
    std::string::size_type dot = log.rfind('.');
    if (dot != std::string::npos && dot > base)
        return log.substr(0, dot) + ".png";
    return log + ".png";
}

int run_plot(const PlotRequest& request)
{
    std::string out = request.output.empty() ? default_plot_path(request.log) : request.output;
    std::string error = output_file_problem(out, request.force, "-o");
    if (!error.empty()) {
        std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
        return 1;
    }
    EngineLog log;
    if (!read_engine_log(request.log, log, error)) {
        std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& warning : log.warnings)
        std::fprintf(stderr, "dashvane-cli: warning: %s\n", warning.c_str());

    struct stat log_stat, out_stat;
    if (stat(request.log.c_str(), &log_stat) == 0 && stat(out.c_str(), &out_stat) == 0 &&
        log_stat.st_dev == out_stat.st_dev && log_stat.st_ino == out_stat.st_ino) {
        std::fprintf(stderr, "dashvane-cli: the plot %s would replace the log itself; name another with -o\n",
                     out.c_str());
        return 1;
    }
    std::string title = request.log.substr(request.log.rfind('/') == std::string::npos ? 0 : request.log.rfind('/') + 1);
    int width = request.width ? request.width : plot_default_width;
    int height = request.height ? request.height : plot_default_height;
    if (!write_log_plot(log, title, out, width, height, error)) {
        std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote the plot of %zu rows to %s\n", log.rows.size(), absolute_path(out).c_str());
    return 0;
}

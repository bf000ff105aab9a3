#include "plot_command.h"

#include <cstdio>

#include "command_line.h"
#include "host_calls.h"
#include "kept_log.h"
#include "log_plot.h"

std::string default_plot_path(const std::string& log)
{
    std::string::size_type base = file_name_start(log);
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

    if (same_file(request.log, out)) {
        std::fprintf(stderr, "dashvane-cli: the plot %s would replace the log itself; name another with -o\n",
                     out.c_str());
        return 1;
    }
    std::string title = request.log.substr(file_name_start(request.log));
    int width = request.width ? request.width : plot_default_width;
    int height = request.height ? request.height : plot_default_height;
    if (!write_log_plot(log, title, out, width, height, error)) {
        std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote the plot of %zu rows to %s\n", log.rows.size(), absolute_path(out).c_str());
    return 0;
}

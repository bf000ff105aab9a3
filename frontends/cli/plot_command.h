// dashvane-cli plot: a picture of a logged drive; opens no port.
#pragma once

#include <optional>
#include <string>

struct PlotRequest {
    std::string log;    // the CSV log
    std::string output; // empty: the log's name with .png
    int width = 0;      // 0: the default
    int height = 0;
    bool force = false; // an existing picture is replaced (a regular file only)
    // The time window drawn, in seconds of the time axis (the log's time_s,
    // or 0.5 s a row without it); unset: from the first row, to the last.
    std::optional<double> from, to;
};

// "S" as seconds: digits with at most one decimal point, in any locale.
// False when it is not.
bool parse_plot_seconds(const std::string& text, double& seconds);

// The picture's path when none is given: LOG.csv gives LOG.png.
std::string default_plot_path(const std::string& log);

// Reads, draws and writes; messages on stderr, "wrote ..." on stdout.
// Returns the exit code: 0, or 1 when the log or the picture failed.
int run_plot(const PlotRequest& request);

// dashvane-cli plot: a picture of a logged drive; opens no port.
#pragma once

#include <string>

struct PlotRequest {
    std::string log;    // the CSV log
    std::string output; // empty: the log's name with .png
    int width = 0;      // 0: the default
    int height = 0;
    bool force = false; // an existing picture is replaced (a regular file only)
};

// The picture's path when none is given: LOG.csv gives LOG.png.
std::string default_plot_path(const std::string& log);

// Reads, draws and writes; messages on stderr, "wrote ..." on stdout.
// Returns the exit code: 0, or 1 when the log or the picture failed.
int run_plot(const PlotRequest& request);

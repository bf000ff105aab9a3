// A picture of a whole logged drive: one strip per value (revs on top),
// a shared time axis in seconds, and the fault lamps that came on marked
// where the error bytes change. Drawn through the plot's drawing seam
// (plot_canvas.h): PNG or SVG with cairo, PNG with GDI.
#pragma once


#include <string>
#include <vector>

#include "datalog/log_reader.h"
#include "plot_canvas.h"
#include "plot_scale.h"

constexpr int plot_default_width = 1200;
constexpr int plot_default_height = 1000;
constexpr int plot_min_width = 400;
constexpr int plot_min_height = 500;
// An 8K screen is 7680 wide, an A3 print at 300 dpi 4961: a side past
// 8000 pixels shows nothing more and costs memory (20000 square took 1.6 GB).
constexpr int plot_max_side = 8000;

// The pixel columns of the strips of a picture `width` wide.
int plot_columns(int width);

// The whole of a log in memory gathered for a picture `width` wide (the
// command streams the file instead).
PlotData plot_data(const EngineLog& log, int width);

// Value `value` of every row gathered into `columns` columns over the
// time from t0 to t1.
std::vector<ColumnRange> column_ranges(const EngineLog& log, int value, double t0, double t1, int columns);

// Draws on `canvas`, `width` by `height` pixels (the width `data` was
// gathered for). `title` heads the picture (the log's file name).
void draw_log_plot(PlotCanvas& canvas, const PlotData& data, bool has_time, const std::string& title, int width, int height);

// What a picture's name asks for: ".png" or ".svg", in any case.
PictureFormat picture_format(const std::string& path);

// Writes the plot to `path` in the format of its name (Unknown is refused). The
// picture is made beside it and renamed over it, so a plot that fails
// leaves an existing file as it was; only a regular file is replaced
// (replace_file). False with `error` set.
bool write_log_plot(const PlotData& data, bool has_time, const std::string& title, const std::string& path, int width,
                    int height, std::string& error);
bool write_log_plot(const EngineLog& log, const std::string& title, const std::string& path, int width, int height,
                    std::string& error);

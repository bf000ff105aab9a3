/*
 * Draws a log as a stack of strips with a fault band and a time axis below them. Rows are first
 * folded into one range per pixel column, so drawing a strip costs by the width of the picture and
 * not by the length of the log. draw_log_plot lays the parts out from the top down and gives them
 * the same Frame, which keeps their times in line. For a file, the format is settled from the path
 * first, and the drawing then runs inside replace_file on a temporary name.
 */
#include "log_plot.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dashboard/fault_panel.h"
#include "ecu16v/live_data.h"
#include "output_file.h"
#include "plot_scale.h"
#include "ecu16v/live_values.h"

namespace {

// A strip spans its gauge's start scale, widened to the values logged
// where they go beyond it (a 16V Turbo's pressure), with the gauge's unit.
const LiveValue& strip_value(int value)
{
    return live_values[static_cast<std::size_t>(value)];
}

constexpr double margin_left = 140, margin_right = 20, margin_top = 44, margin_bottom = 56;
constexpr double gap = 6;
constexpr double full_circle = 6.283185307179586;

// `align` is the share of the text that lies left of x: 0 starts it at x, 0.5 centres it and 1
// ends it there.
void text(PlotCanvas& canvas, double x, double y, const std::string& s, double align = 0)
{
    const double advance = canvas.text_advance(s);
    canvas.show_text(x - align * advance, y, s);
}

// The horizontal span of the strips, the fault band and the axis. A picture 1200 wide has left 140
// and right 1180, which makes 1040 columns of one pixel.
struct Frame {
    double left, right;
};

// Paints from back to front, so the order matters: the background first, then the grid and labels,
// and the values last, clipped to the strip.
void draw_strip(PlotCanvas& canvas, const PlotData& data, int value, const Frame& f, double top, double height)
{
    const std::vector<ColumnRange>& ranges = data.ranges(value);
    const int columns = data.columns();
    const Scale scale = data.scale(value, strip_value(value).gauge.min, strip_value(value).gauge.max);
    auto y = [&](double v) { return scale_y(scale, v, top, height); };

    canvas.set_colour({0.97, 0.97, 0.97});
    canvas.rectangle(f.left, top, f.right - f.left, height);
    canvas.fill();

    // Gridlines and the scale.
    canvas.set_font_size(10);
    canvas.set_line_width(1);
    for (const Tick& tick : scale.ticks) {
        // The half puts a line one pixel wide on the middle of a pixel row, so it is drawn sharp:
        // 100.3 becomes 100.5, which covers row 100 alone.
        double gy = std::round(y(tick.value)) + 0.5;
        canvas.set_colour({0.85, 0.85, 0.85});
        canvas.move_to(f.left, gy);
        canvas.line_to(f.right, gy);
        canvas.stroke();
        canvas.set_colour({0.3, 0.3, 0.3});
        text(canvas, f.left - 4, gy + 3.5, tick.label, 1);
    }
    canvas.set_colour({0.5, 0.5, 0.5});
    canvas.rectangle(f.left + 0.5, top + 0.5, f.right - f.left - 1, height - 1);
    canvas.stroke();

    // The name and the unit, and where values no conversion gives were
    // drawn at the edge.
    canvas.set_colour({0, 0, 0});
    canvas.set_font_size(12);
    text(canvas, 8, top + 14, log_value_names[value]);
    canvas.set_font_size(10);
    text(canvas, 8, top + 27, strip_value(value).unit);
    if (scale.clipped_low || scale.clipped_high) {
        canvas.set_colour({0.7, 0, 0});
        text(canvas, 8, top + 40,
             scale.clipped_low && scale.clipped_high ? "off scale: at the edges"
             : scale.clipped_high                    ? "off scale: at the top"
                                                     : "off scale: at the bottom");
    }

    // The values: a line through each column's first and last row, and a
    // bar from its smallest to its largest (filled, which cairo does far
    // faster than a line that turns back on itself).
    canvas.clip_to(f.left, top, f.right - f.left, height);
    canvas.set_colour({0.1, 0.25, 0.7});
    const double line_width = 1.2;
    canvas.set_line_width(line_width);
    // plot_columns never gives less than one column, so this does not divide by zero for data
    // gathered through it.
    const double column_width = (f.right - f.left) / columns;
    int used = 0;
    for (int c = 0; c < columns; ++c) {
        const ColumnRange& r = ranges[static_cast<std::size_t>(c)];
        if (!r.used)
            continue;
        double cx = f.left + (c + 0.5) * column_width;
        // The first used column starts the path. Columns without rows were skipped above, so the
        // line runs straight across a gap in the log.
        if (used++ > 0)
            canvas.line_to(cx, y(r.first));
        else
            canvas.move_to(cx, y(r.first));
        if (r.last != r.first)
            canvas.line_to(cx, y(r.last));
    }
    canvas.stroke();
    for (int c = 0; c < columns; ++c) {
        const ColumnRange& r = ranges[static_cast<std::size_t>(c)];
        if (r.used && r.min != r.max) {
            double cx = f.left + (c + 0.5) * column_width;
            // y grows downwards, so the largest value gives the top edge. Half a line width is
            // added at both ends to match the stroke: with y(max) 50 and y(min) 80 the bar runs
            // from 49.4 to 80.6.
            canvas.rectangle(cx - line_width / 2, y(r.max) - line_width / 2, line_width,
                            y(r.min) - y(r.max) + line_width);
        }
    }
    canvas.fill();
    // `used` counts columns, not rows, so several rows that fall into one column get the dot too.
    if (used == 1) {
        // A single row: a dot, as a line of no length shows nothing.
        for (int c = 0; c < columns; ++c)
            if (ranges[static_cast<std::size_t>(c)].used) {
                canvas.circle(f.left + (c + 0.5) * column_width, y(ranges[static_cast<std::size_t>(c)].first), 2);
                canvas.fill();
            }
    }
    // The next strip and the fault band lie outside this clip and would not show if it stayed.
    canvas.unclip();
}

// Marks where the error bytes change, with the lamps that came on.
void draw_fault_marks(PlotCanvas& canvas, const PlotData& data, const Frame& f, double strips_top, double top,
                      double height)
{
    canvas.set_colour({0.97, 0.97, 0.97});
    canvas.rectangle(f.left, top, f.right - f.left, height);
    canvas.fill();
    canvas.set_colour({0, 0, 0});
    canvas.set_font_size(12);
    text(canvas, 8, top + 14, "fault lamps");
    canvas.set_font_size(10);
    text(canvas, 8, top + 27, "that came on");

    // The x from which each row of labels is free again. The far negative start leaves every row
    // open to the first label.
    double free_from[plot_fault_label_rows];
    std::fill(free_from, free_from + plot_fault_label_rows, -1e9);
    const std::vector<FaultMark>& marks = data.marks();
    for (std::size_t pixel = 0; pixel < marks.size(); ++pixel) {
        const FaultMark& mark = marks[pixel];
        if (!mark.changed)
            continue;
        // Marks are indexed by pixel column, so the index is also the distance from the left edge.
        double x = f.left + static_cast<double>(pixel) + 0.5;
        // Red where a lamp came on, grey where lamps only went out.
        if (mark.came_on)
            canvas.set_colour({0.85, 0.1, 0.1, 0.45});
        else
            canvas.set_colour({0.4, 0.4, 0.4, 0.5});
        canvas.set_line_width(1);
        // The line crosses all strips down to the bottom of the band; its colour is partly
        // transparent, so the curves under it stay readable.
        canvas.move_to(x, strips_top);
        canvas.line_to(x, top + height);
        canvas.stroke();
        for (const FaultMark::Label& label : mark.labels) {
            // With the right edge at 1180, a mark at 1170.5 and a text 40 wide, the label would
            // end at 1213.5, so it starts at 1127.5 instead.
            const double advance = canvas.text_advance(label.text);
            // Right of the mark, or left of it where the strip ends.
            double lx = x + 3 + advance <= f.right ? x + 3 : std::max(f.left + 3, x - 3 - advance);
            // The label takes the first row that is free at its start. When every row is taken it
            // is left out, and only the mark's line shows the change.
            for (int row = 0; row < plot_fault_label_rows; ++row) {
                if (lx < free_from[row])
                    continue;
                canvas.set_colour({label.came_on ? 0.7 : 0.35, label.came_on ? 0.0 : 0.35,
                                     label.came_on ? 0.0 : 0.35});
                text(canvas, lx, top + 14 + row * 14, label.text);
                // Keeps 8 pixels between neighbouring labels in a row.
                free_from[row] = lx + advance + 8;
                break;
            }
        }
    }
    canvas.set_colour({0.5, 0.5, 0.5});
    canvas.rectangle(f.left + 0.5, top + 0.5, f.right - f.left - 1, height - 1);
    canvas.stroke();
}

void draw_time_axis(PlotCanvas& canvas, const PlotData& data, bool has_time, const Frame& f, double y)
{
    const Scale scale = time_scale(data.t0(), data.t1());
    canvas.set_font_size(10);
    canvas.set_line_width(1);
    for (const Tick& tick : scale.ticks) {
        double x = std::round(f.left + time_fraction(tick.value, data.t0(), data.t1()) * (f.right - f.left)) + 0.5;
        canvas.set_colour({0.3, 0.3, 0.3});
        canvas.move_to(x, y);
        canvas.line_to(x, y + 5);
        canvas.stroke();
        // Centred under the tick, but inside the picture (the ends of an
        // axis whose times are too close to step between).
        const double advance = canvas.text_advance(tick.label);
        // std::clamp needs an upper bound no lower than the lower one, which the inner max
        // ensures. A label wider than the picture therefore starts at 2.
        double lx = std::clamp(x - advance / 2, 2.0, std::max(2.0, f.right + margin_right - 2 - advance));
        text(canvas, lx, y + 16, tick.label);
    }
    canvas.set_font_size(11);
    canvas.set_colour({0, 0, 0});
    text(canvas, (f.left + f.right) / 2, y + 34,
         has_time ? "time (s), from the log's time_s column"
                  : "time (s), assuming 0.5 s per row: the log has no time column (a silent poll takes 7.7 s)",
         0.5);
}

// Only `s` is lowered, so `suffix` must be given in lower case.
bool ends_with(const std::string& s, const char* suffix)
{
    std::size_t n = std::strlen(suffix);
    if (s.size() < n)
        return false;
    // The cast matters for bytes above 127 in a path: std::tolower is undefined for a negative
    // char.
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i])
            return false;
    return true;
}

} // namespace

int plot_columns(int width)
{
    // A width of 160 or less leaves no room between the margins and still gives one column.
    return std::max(1, static_cast<int>(width - margin_left - margin_right));
}

PlotData plot_data(const EngineLog& log, int width)
{
    // The log must have at least one row, as front and back of an empty container are undefined.
    PlotData data(log.rows.front().time_s, plot_time_end(log.rows.front().time_s, log.rows.back().time_s),
                  plot_columns(width));
    for (const LogRow& row : log.rows)
        data.add(row);
    return data;
}

std::vector<ColumnRange> column_ranges(const EngineLog& log, int value, double t0, double t1, int columns)
{
    // The time range is taken as given, unlike in plot_data. The ranges are returned by value
    // because `data` ends with this call.
    PlotData data(t0, t1, columns);
    for (const LogRow& row : log.rows)
        data.add(row);
    return data.ranges(value);
}

void draw_log_plot(PlotCanvas& canvas, const PlotData& data, bool has_time, const std::string& title, int width, int height)
{
    canvas.paint({1, 1, 1});

    Frame f{margin_left, width - margin_right};
    char head[512];
    // Measured to the last row and not to t1, the end of the axis.
    double seconds = data.last_time() - data.t0();
    // From 1e9 seconds on, three significant digits keep the heading short: 2.5e12 is written as
    // 2.5e+12. Both formats take the same arguments.
    std::snprintf(head, sizeof head, std::fabs(seconds) < 1e9 ? "%s: %zu rows, %.1f s" : "%s: %zu rows, %.3g s",
                  title.c_str(), data.rows(), seconds);
    canvas.set_colour({0, 0, 0});
    canvas.set_font_size(14);
    text(canvas, margin_left, 26, head);

    const double fault_height = 52;
    const double area = height - margin_top - margin_bottom - fault_height;
    // Each strip has a gap below it, the last one included, so strips and gaps fill the area
    // exactly. At height 1000 the area is 848, the fault band starts at 892 and the axis at 944.
    const double strip_height = (area - gap * log_value_count) / log_value_count;
    for (int v = 0; v < log_value_count; ++v)
        draw_strip(canvas, data, v, f, margin_top + v * (strip_height + gap), strip_height);
    const double fault_top = margin_top + log_value_count * (strip_height + gap);
    // Must come after the strips, whose backgrounds would otherwise paint over the mark lines.
    draw_fault_marks(canvas, data, f, margin_top, fault_top, fault_height);
    draw_time_axis(canvas, data, has_time, f, fault_top + fault_height);
}

PictureFormat picture_format(const std::string& path)
{
    return ends_with(path, ".png") ? PictureFormat::Png
           : ends_with(path, ".svg") ? PictureFormat::Svg
                                     : PictureFormat::Unknown;
}

bool write_log_plot(const EngineLog& log, const std::string& title, const std::string& path, int width, int height,
                    std::string& error)
{
    return write_log_plot(plot_data(log, width), log.has_time, title, path, width, height, error);
}

bool write_log_plot(const PlotData& data, bool has_time, const std::string& title, const std::string& path, int width,
                    int height, std::string& error)
{
    const PictureFormat format = picture_format(path);
    // Both refusals come before replace_file, so a format that cannot be written never gets as far
    // as a temporary picture.
    if (format == PictureFormat::Unknown) {
        error = "cannot write " + path + ": a picture is .png or .svg";
        return false;
    }
    if (!plot_format_supported(format)) {
        error = "cannot write " + path + ": this build writes .png plots only";
        return false;
    }
    return replace_file(
        path,
        [&](const std::string& temporary, std::string& reason) {
            // The format found from `path` is handed on, so the temporary's own name does not
            // decide it.
            return write_plot_picture(
                temporary, format, width, height,
                [&](PlotCanvas& canvas) { draw_log_plot(canvas, data, has_time, title, width, height); }, reason);
        },
        error);
}

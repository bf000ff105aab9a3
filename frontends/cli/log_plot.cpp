#include "log_plot.h"

#include <cairo-svg.h>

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

void text(cairo_t* cr, double x, double y, const std::string& s, double align = 0)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - align * e.x_advance, y);
    cairo_show_text(cr, s.c_str());
}

struct Frame {
    double left, right;
};

void draw_strip(cairo_t* cr, const PlotData& data, int value, const Frame& f, double top, double height)
{
    const std::vector<ColumnRange>& ranges = data.ranges(value);
    const int columns = data.columns();
    const Scale scale = data.scale(value, strip_value(value).gauge.min, strip_value(value).gauge.max);
    auto y = [&](double v) { return scale_y(scale, v, top, height); };

    cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
    cairo_rectangle(cr, f.left, top, f.right - f.left, height);
    cairo_fill(cr);

    // Gridlines and the scale.
    cairo_set_font_size(cr, 10);
    cairo_set_line_width(cr, 1);
    for (const Tick& tick : scale.ticks) {
        double gy = std::round(y(tick.value)) + 0.5;
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        cairo_move_to(cr, f.left, gy);
        cairo_line_to(cr, f.right, gy);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        text(cr, f.left - 4, gy + 3.5, tick.label, 1);
    }
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_rectangle(cr, f.left + 0.5, top + 0.5, f.right - f.left - 1, height - 1);
    cairo_stroke(cr);

    // The name and the unit, and where values no conversion gives were
    // drawn at the edge.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 12);
    text(cr, 8, top + 14, log_value_names[value]);
    cairo_set_font_size(cr, 10);
    text(cr, 8, top + 27, strip_value(value).unit);
    if (scale.clipped_low || scale.clipped_high) {
        cairo_set_source_rgb(cr, 0.7, 0, 0);
        text(cr, 8, top + 40,
             scale.clipped_low && scale.clipped_high ? "off scale: at the edges"
             : scale.clipped_high                    ? "off scale: at the top"
                                                     : "off scale: at the bottom");
    }

    // The values: a line through each column's first and last row, and a
    // bar from its smallest to its largest (filled, which cairo does far
    // faster than a line that turns back on itself).
    cairo_save(cr);
    cairo_rectangle(cr, f.left, top, f.right - f.left, height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0.1, 0.25, 0.7);
    const double line_width = 1.2;
    cairo_set_line_width(cr, line_width);
    const double column_width = (f.right - f.left) / columns;
    int used = 0;
    for (int c = 0; c < columns; ++c) {
        const ColumnRange& r = ranges[static_cast<std::size_t>(c)];
        if (!r.used)
            continue;
        double cx = f.left + (c + 0.5) * column_width;
        if (used++ > 0)
            cairo_line_to(cr, cx, y(r.first));
        else
            cairo_move_to(cr, cx, y(r.first));
        if (r.last != r.first)
            cairo_line_to(cr, cx, y(r.last));
    }
    cairo_stroke(cr);
    for (int c = 0; c < columns; ++c) {
        const ColumnRange& r = ranges[static_cast<std::size_t>(c)];
        if (r.used && r.min != r.max) {
            double cx = f.left + (c + 0.5) * column_width;
            cairo_rectangle(cr, cx - line_width / 2, y(r.max) - line_width / 2, line_width,
                            y(r.min) - y(r.max) + line_width);
        }
    }
    cairo_fill(cr);
    if (used == 1) {
        // A single row: a dot, as a line of no length shows nothing.
        for (int c = 0; c < columns; ++c)
            if (ranges[static_cast<std::size_t>(c)].used) {
                cairo_arc(cr, f.left + (c + 0.5) * column_width, y(ranges[static_cast<std::size_t>(c)].first), 2, 0,
                          full_circle);
                cairo_fill(cr);
            }
    }
    cairo_restore(cr);
}

// Marks where the error bytes change, with the lamps that came on.
void draw_fault_marks(cairo_t* cr, const PlotData& data, const Frame& f, double strips_top, double top,
                      double height)
{
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
    cairo_rectangle(cr, f.left, top, f.right - f.left, height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 12);
    text(cr, 8, top + 14, "fault lamps");
    cairo_set_font_size(cr, 10);
    text(cr, 8, top + 27, "that came on");

    double free_from[plot_fault_label_rows];
    std::fill(free_from, free_from + plot_fault_label_rows, -1e9);
    const std::vector<FaultMark>& marks = data.marks();
    for (std::size_t pixel = 0; pixel < marks.size(); ++pixel) {
        const FaultMark& mark = marks[pixel];
        if (!mark.changed)
            continue;
        double x = f.left + static_cast<double>(pixel) + 0.5;
        // Red where a lamp came on, grey where lamps only went out.
        if (mark.came_on)
            cairo_set_source_rgba(cr, 0.85, 0.1, 0.1, 0.45);
        else
            cairo_set_source_rgba(cr, 0.4, 0.4, 0.4, 0.5);
        cairo_set_line_width(cr, 1);
        cairo_move_to(cr, x, strips_top);
        cairo_line_to(cr, x, top + height);
        cairo_stroke(cr);
        for (const FaultMark::Label& label : mark.labels) {
            cairo_text_extents_t e;
            cairo_text_extents(cr, label.text.c_str(), &e);
            // Right of the mark, or left of it where the strip ends.
            double lx = x + 3 + e.x_advance <= f.right ? x + 3 : std::max(f.left + 3, x - 3 - e.x_advance);
            for (int row = 0; row < plot_fault_label_rows; ++row) {
                if (lx < free_from[row])
                    continue;
                cairo_set_source_rgb(cr, label.came_on ? 0.7 : 0.35, label.came_on ? 0.0 : 0.35,
                                     label.came_on ? 0.0 : 0.35);
                text(cr, lx, top + 14 + row * 14, label.text);
                free_from[row] = lx + e.x_advance + 8;
                break;
            }
        }
    }
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_rectangle(cr, f.left + 0.5, top + 0.5, f.right - f.left - 1, height - 1);
    cairo_stroke(cr);
}

void draw_time_axis(cairo_t* cr, const PlotData& data, bool has_time, const Frame& f, double y)
{
    const Scale scale = time_scale(data.t0(), data.t1());
    cairo_set_font_size(cr, 10);
    cairo_set_line_width(cr, 1);
    for (const Tick& tick : scale.ticks) {
        double x = std::round(f.left + time_fraction(tick.value, data.t0(), data.t1()) * (f.right - f.left)) + 0.5;
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y + 5);
        cairo_stroke(cr);
        // Centred under the tick, but inside the picture (the ends of an
        // axis whose times are too close to step between).
        cairo_text_extents_t e;
        cairo_text_extents(cr, tick.label.c_str(), &e);
        double lx = std::clamp(x - e.x_advance / 2, 2.0, std::max(2.0, f.right + margin_right - 2 - e.x_advance));
        text(cr, lx, y + 16, tick.label);
    }
    cairo_set_font_size(cr, 11);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, (f.left + f.right) / 2, y + 34,
         has_time ? "time (s), from the log's time_s column"
                  : "time (s), assuming 0.5 s per row: the log has no time column (a silent poll takes 7.7 s)",
         0.5);
}

bool ends_with(const std::string& s, const char* suffix)
{
    std::size_t n = std::strlen(suffix);
    if (s.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i])
            return false;
    return true;
}

} // namespace

int plot_columns(int width)
{
    return std::max(1, static_cast<int>(width - margin_left - margin_right));
}

PlotData plot_data(const EngineLog& log, int width)
{
    PlotData data(log.rows.front().time_s, plot_time_end(log.rows.front().time_s, log.rows.back().time_s),
                  plot_columns(width));
    for (const LogRow& row : log.rows)
        data.add(row);
    return data;
}

std::vector<ColumnRange> column_ranges(const EngineLog& log, int value, double t0, double t1, int columns)
{
    PlotData data(t0, t1, columns);
    for (const LogRow& row : log.rows)
        data.add(row);
    return data.ranges(value);
}

void draw_log_plot(cairo_t* cr, const PlotData& data, bool has_time, const std::string& title, int width, int height)
{
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    Frame f{margin_left, width - margin_right};
    char head[512];
    double seconds = data.last_time() - data.t0();
    std::snprintf(head, sizeof head, std::fabs(seconds) < 1e9 ? "%s: %zu rows, %.1f s" : "%s: %zu rows, %.3g s",
                  title.c_str(), data.rows(), seconds);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 14);
    text(cr, margin_left, 26, head);

    const double fault_height = 52;
    const double area = height - margin_top - margin_bottom - fault_height;
    const double strip_height = (area - gap * log_value_count) / log_value_count;
    for (int v = 0; v < log_value_count; ++v)
        draw_strip(cr, data, v, f, margin_top + v * (strip_height + gap), strip_height);
    const double fault_top = margin_top + log_value_count * (strip_height + gap);
    draw_fault_marks(cr, data, f, margin_top, fault_top, fault_height);
    draw_time_axis(cr, data, has_time, f, fault_top + fault_height);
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
    if (format == PictureFormat::Unknown) {
        error = "cannot write " + path + ": a picture is .png or .svg";
        return false;
    }
    const bool svg = format == PictureFormat::Svg;
    return replace_file(
        path,
        [&](const std::string& temporary, std::string& reason) {
            errno = 0;
            cairo_surface_t* surface = svg ? cairo_svg_surface_create(temporary.c_str(), width, height)
                                           : cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
            cairo_t* cr = cairo_create(surface);
            draw_log_plot(cr, data, has_time, title, width, height);
            cairo_destroy(cr);
            cairo_status_t status = CAIRO_STATUS_SUCCESS;
            if (svg) {
                cairo_surface_finish(surface);
                status = cairo_surface_status(surface);
            } else {
                status = cairo_surface_status(surface);
                if (status == CAIRO_STATUS_SUCCESS)
                    status = cairo_surface_write_to_png(surface, temporary.c_str());
            }
            int saved = errno;
            cairo_surface_destroy(surface);
            if (status == CAIRO_STATUS_SUCCESS)
                return true;
            // cairo says "error while writing to output stream"; the
            // system's reason is more use.
            reason = status == CAIRO_STATUS_WRITE_ERROR && saved ? std::strerror(saved)
                                                                 : cairo_status_to_string(status);
            return false;
        },
        error);
}

#include "log_plot.h"

#include <cairo-svg.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "dashboard/fault_panel.h"
#include "ecu16v/live_data.h"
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

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about
// `parts` pieces.
double nice_step(double span, int parts)
{
    if (!(span > 0))
        return 1;
    double raw = span / parts;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    double f = raw / power;
    return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * power;
}

void text(cairo_t* cr, double x, double y, const std::string& s, double align = 0)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - align * e.x_advance, y);
    cairo_show_text(cr, s.c_str());
}

std::string number(double v, double step)
{
    char buf[32];
    // Beyond any value of the conversions (a log edited by hand): short.
    if (std::fabs(v) >= 1e8) {
        std::snprintf(buf, sizeof buf, "%.3g", v);
        return buf;
    }
    int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v == 0 ? 0.0 : v);
    return buf;
}

ErrorBytes errors_of(const LogRow& row)
{
    return ErrorBytes{row.errors[0], row.errors[1], row.errors[2]};
}

struct Frame {
    double left, right, t0, t1;
    double x(double t) const { return t1 > t0 ? left + (t - t0) / (t1 - t0) * (right - left) : left; }
};

void draw_strip(cairo_t* cr, const EngineLog& log, int value, const Frame& f, double top, double height,
                int columns)
{
    std::vector<ColumnRange> ranges = column_ranges(log, value, f.t0, f.t1, columns);
    double lo = strip_value(value).gauge.min, hi = strip_value(value).gauge.max;
    double data_lo = lo, data_hi = hi;
    for (const ColumnRange& r : ranges)
        if (r.used) {
            data_lo = std::min(data_lo, r.min);
            data_hi = std::max(data_hi, r.max);
        }
    double step = nice_step(data_hi - data_lo, 4);
    // The gauge's own scale, unless the values go beyond it.
    if (data_lo < lo)
        lo = std::floor(data_lo / step) * step;
    if (data_hi > hi)
        hi = std::ceil(data_hi / step) * step;
    auto y = [&](double v) { return top + height - (v - lo) / (hi - lo) * height; };

    cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
    cairo_rectangle(cr, f.left, top, f.right - f.left, height);
    cairo_fill(cr);

    // Gridlines and the scale.
    cairo_set_font_size(cr, 10);
    cairo_set_line_width(cr, 1);
    for (double v = std::ceil(lo / step) * step; v <= hi + step / 1000; v += step) {
        double gy = std::round(y(v)) + 0.5;
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        cairo_move_to(cr, f.left, gy);
        cairo_line_to(cr, f.right, gy);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        text(cr, f.left - 4, gy + 3.5, number(v, step), 1);
    }
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_rectangle(cr, f.left + 0.5, top + 0.5, f.right - f.left - 1, height - 1);
    cairo_stroke(cr);

    // The name and the unit.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 12);
    text(cr, 8, top + 14, log_value_names[value]);
    cairo_set_font_size(cr, 10);
    text(cr, 8, top + 27, strip_value(value).unit);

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
void draw_fault_marks(cairo_t* cr, const EngineLog& log, const Frame& f, double strips_top, double top,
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

    constexpr int label_rows = 3;
    double free_from[label_rows];
    std::fill(free_from, free_from + label_rows, -1e9);
    ErrorBytes before{};
    for (std::size_t i = 0; i < log.rows.size(); ++i) {
        ErrorBytes now = errors_of(log.rows[i]);
        if (now.error1 == before.error1 && now.error2 == before.error2 && now.error3 == before.error3)
            continue;
        std::string came_on;
        bool any_lit = false;
        for (int lamp = 0; lamp < fault_lamp_count; ++lamp) {
            const char* lit = lit_fault_lamp(lamp, now);
            const char* was = lit_fault_lamp(lamp, before);
            any_lit = any_lit || lit;
            if (lit && (!was || std::strcmp(lit, was) != 0))
                came_on += (came_on.empty() ? "" : ", ") + std::string(lit);
        }
        before = now;
        double x = std::round(f.x(log.rows[i].time_s)) + 0.5;
        // Red where a lamp came on, grey where lamps only went out.
        if (came_on.empty())
            cairo_set_source_rgba(cr, 0.4, 0.4, 0.4, 0.5);
        else
            cairo_set_source_rgba(cr, 0.85, 0.1, 0.1, 0.45);
        cairo_set_line_width(cr, 1);
        cairo_move_to(cr, x, strips_top);
        cairo_line_to(cr, x, top + height);
        cairo_stroke(cr);
        std::string label = !came_on.empty() ? came_on : any_lit ? "fewer lamps" : "all lamps out";
        cairo_text_extents_t e;
        cairo_text_extents(cr, label.c_str(), &e);
        // Right of the mark, or left of it where the strip ends.
        double lx = x + 3 + e.x_advance <= f.right ? x + 3 : std::max(f.left + 3, x - 3 - e.x_advance);
        for (int row = 0; row < label_rows; ++row) {
            if (lx < free_from[row])
                continue;
            cairo_set_source_rgb(cr, came_on.empty() ? 0.35 : 0.7, came_on.empty() ? 0.35 : 0.0,
                                 came_on.empty() ? 0.35 : 0.0);
            text(cr, lx, top + 14 + row * 14, label);
            free_from[row] = lx + e.x_advance + 8;
            break;
        }
    }
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_rectangle(cr, f.left + 0.5, top + 0.5, f.right - f.left - 1, height - 1);
    cairo_stroke(cr);
}

void draw_time_axis(cairo_t* cr, const EngineLog& log, const Frame& f, double y)
{
    double step = nice_step(f.t1 - f.t0, 10);
    cairo_set_font_size(cr, 10);
    cairo_set_line_width(cr, 1);
    for (double t = std::ceil(f.t0 / step) * step; t <= f.t1 + step / 1000; t += step) {
        double x = std::round(f.x(t)) + 0.5;
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y + 5);
        cairo_stroke(cr);
        text(cr, x, y + 16, number(t, step), 0.5);
    }
    cairo_set_font_size(cr, 11);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, (f.left + f.right) / 2, y + 34,
         log.has_time ? "time (s), from the log's time_s column"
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

std::vector<ColumnRange> column_ranges(const EngineLog& log, int value, double t0, double t1, int columns)
{
    std::vector<ColumnRange> out(static_cast<std::size_t>(std::max(columns, 1)));
    const double span = t1 - t0;
    for (const LogRow& row : log.rows) {
        int c = span > 0 ? static_cast<int>((row.time_s - t0) / span * columns) : 0;
        c = std::clamp(c, 0, static_cast<int>(out.size()) - 1);
        ColumnRange& r = out[static_cast<std::size_t>(c)];
        double v = row.values[value];
        if (!r.used) {
            r = ColumnRange{true, v, v, v, v};
        } else {
            r.last = v;
            r.min = std::min(r.min, v);
            r.max = std::max(r.max, v);
        }
    }
    return out;
}

void draw_log_plot(cairo_t* cr, const EngineLog& log, const std::string& title, int width, int height)
{
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    Frame f{margin_left, width - margin_right, log.rows.front().time_s, log.rows.back().time_s};
    if (f.t1 <= f.t0)
        f.t1 = f.t0 + log_seconds_per_row;
    const int columns = std::max(1, static_cast<int>(f.right - f.left));

    char head[512];
    std::snprintf(head, sizeof head, "%s: %zu rows, %.1f s", title.c_str(), log.rows.size(),
                  log.rows.back().time_s - log.rows.front().time_s);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 14);
    text(cr, margin_left, 26, head);

    const double fault_height = 52;
    const double area = height - margin_top - margin_bottom - fault_height;
    const double strip_height = (area - gap * log_value_count) / log_value_count;
    for (int v = 0; v < log_value_count; ++v)
        draw_strip(cr, log, v, f, margin_top + v * (strip_height + gap), strip_height, columns);
    const double fault_top = margin_top + log_value_count * (strip_height + gap);
    draw_fault_marks(cr, log, f, margin_top, fault_top, fault_height);
    draw_time_axis(cr, log, f, fault_top + fault_height);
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
    const PictureFormat format = picture_format(path);
    if (format == PictureFormat::Unknown) {
        error = "cannot write " + path + ": a picture is .png or .svg";
        return false;
    }
    const bool svg = format == PictureFormat::Svg;
    // A name of its own beside the picture, so that no other file is
    // replaced on the way.
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask); // as a file the program created by its name
    close(fd);
    errno = 0;
    cairo_surface_t* surface = svg ? cairo_svg_surface_create(temporary.c_str(), width, height)
                                   : cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    draw_log_plot(cr, log, title, width, height);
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
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        // cairo says "error while writing to output stream"; the system's
        // reason is more use.
        int saved = errno;
        std::remove(temporary.c_str());
        error = "cannot write " + path + ": " +
                (status == CAIRO_STATUS_WRITE_ERROR && saved ? std::strerror(saved) : cairo_status_to_string(status));
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

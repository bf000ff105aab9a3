/*
 * Draws an engine log as a picture: one strip per logged value, a strip of fault lamps below them,
 * and a time axis. write_log_plot settles the format, has draw_log_plot draw into a temporary file
 * and only then puts that in the place of the target. The parts share one Frame, which turns a
 * time into an x position, so a fault mark lines up with the curves above it. column_ranges first
 * condenses the rows to one range per column, which keeps the drawing work bounded by the width
 * for a long log. The log must have at least one row, as its first and last are read unchecked.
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
#include "ecu16v/live_values.h"
#include "temporary_file.h"

namespace {

// A strip spans its gauge's start scale, widened to the values logged
// where they go beyond it (a 16V Turbo's pressure), with the gauge's unit.
const LiveValue& strip_value(int value)
{
    return live_values[static_cast<std::size_t>(value)];
}

// The left margin holds the names, which start at x = 8, and the scale numbers, which end just
// left of the strip.
constexpr double margin_left = 140, margin_right = 20, margin_top = 44, margin_bottom = 56;
constexpr double gap = 6;
constexpr double full_circle = 6.283185307179586;

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about
// `parts` pieces.
double nice_step(double span, int parts)
{
    // Written as a negation so that NaN takes this way out too; log10 of zero or less would give
    // no usable step.
    if (!(span > 0))
        return 1;
    double raw = span / parts;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    double f = raw / power;
    // Rounds up, so the pieces are about `parts` or fewer: a span of 90 in 4 parts gives raw 22.5,
    // power 10 and f 2.25, hence a step of 50.
    return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * power;
}

void text(PlotCanvas& canvas, double x, double y, const std::string& s, double align = 0)
{
    const double advance = canvas.text_advance(s);
    canvas.show_text(x - align * advance, y, s);
}

std::string number(double v, double step)
{
    char buf[32];
    // Beyond any value of the conversions (a log edited by hand): short.
    if (std::fabs(v) >= 1e8) {
        std::snprintf(buf, sizeof buf, "%.3g", v);
        return buf;
    }
    // Just enough decimals to tell neighbouring steps apart: 0.5 needs 1, 0.05 needs 2, and 1 or
    // more needs none.
    int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    // Negative zero compares equal to 0 and is replaced, so a scale never shows "-0" for it.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v == 0 ? 0.0 : v);
    return buf;
}

ErrorBytes errors_of(const LogRow& row)
{
    return ErrorBytes{row.errors[0], row.errors[1], row.errors[2]};
}

struct Frame {
    double left, right, t0, t1;
    // A span of no length maps every time to the left edge instead of dividing by zero.
    double x(double t) const { return t1 > t0 ? left + (t - t0) / (t1 - t0) * (right - left) : left; }
};

// Draws one value's strip from the back to the front: background, grid, border, labels, then the
// curve. The scale has to be settled first, since the grid and the curve both go through y().
void draw_strip(PlotCanvas& canvas, const EngineLog& log, int value, const Frame& f, double top, double height,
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
    // The step comes from the gauge's scale and the data together, and a widened end moves out to
    // a multiple of it. With a gauge of 0 to 100 and a value of 130, 130 / 4 gives a step of 50
    // and hi becomes 150.
    double step = nice_step(data_hi - data_lo, 4);
    // The gauge's own scale, unless the values go beyond it.
    if (data_lo < lo)
        lo = std::floor(data_lo / step) * step;
    if (data_hi > hi)
        hi = std::ceil(data_hi / step) * step;
    // Canvas y grows downwards, so lo lands on the bottom edge and hi on the top one.
    auto y = [&](double v) { return top + height - (v - lo) / (hi - lo) * height; };

    canvas.set_colour({0.97, 0.97, 0.97});
    canvas.rectangle(f.left, top, f.right - f.left, height);
    canvas.fill();

    // Gridlines and the scale.
    canvas.set_font_size(10);
    canvas.set_line_width(1);
    // Repeated adding gathers rounding errors; the slack of a thousandth of a step keeps the line
    // that falls on hi itself.
    for (double v = std::ceil(lo / step) * step; v <= hi + step / 1000; v += step) {
        // The half puts a line of width 1 in the middle of a pixel row, where it stays sharp
        // instead of spreading over two.
        double gy = std::round(y(v)) + 0.5;
        canvas.set_colour({0.85, 0.85, 0.85});
        canvas.move_to(f.left, gy);
        canvas.line_to(f.right, gy);
        canvas.stroke();
        canvas.set_colour({0.3, 0.3, 0.3});
        text(canvas, f.left - 4, gy + 3.5, number(v, step), 1);
    }
    canvas.set_colour({0.5, 0.5, 0.5});
    canvas.rectangle(f.left + 0.5, top + 0.5, f.right - f.left - 1, height - 1);
    canvas.stroke();

    // The name and the unit.
    canvas.set_colour({0, 0, 0});
    canvas.set_font_size(12);
    text(canvas, 8, top + 14, log_value_names[value]);
    canvas.set_font_size(10);
    text(canvas, 8, top + 27, strip_value(value).unit);

    // The values: a line through each column's first and last row, and a
    // bar from its smallest to its largest (filled, which cairo does far
    // faster than a line that turns back on itself).
    canvas.clip_to(f.left, top, f.right - f.left, height);
    canvas.set_colour({0.1, 0.25, 0.7});
    const double line_width = 1.2;
    canvas.set_line_width(line_width);
    const double column_width = (f.right - f.left) / columns;
    int used = 0;
    for (int c = 0; c < columns; ++c) {
        const ColumnRange& r = ranges[static_cast<std::size_t>(c)];
        if (!r.used)
            continue;
        double cx = f.left + (c + 0.5) * column_width;
        // The first used column starts the path and later ones extend it. Columns without rows are
        // skipped, so the line runs straight across a gap.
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
            // y(r.max) is the upper end, as y is inverted. Half a line width is added at both
            // ends, so the bar covers the full thickness of the curve there.
            canvas.rectangle(cx - line_width / 2, y(r.max) - line_width / 2, line_width,
                            y(r.min) - y(r.max) + line_width);
        }
    }
    canvas.fill();
    if (used == 1) {
        // A single row: a dot, as a line of no length shows nothing.
        for (int c = 0; c < columns; ++c)
            if (ranges[static_cast<std::size_t>(c)].used) {
                canvas.circle(f.left + (c + 0.5) * column_width, y(ranges[static_cast<std::size_t>(c)].first), 2);
                canvas.fill();
            }
    }
    canvas.unclip();
}

// Marks where the error bytes change, with the lamps that came on.
void draw_fault_marks(PlotCanvas& canvas, const EngineLog& log, const Frame& f, double strips_top, double top,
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

    constexpr int label_rows = 3;
    // For each label row, the x from which it is free again; the start value lies far left of any
    // label.
    double free_from[label_rows];
    std::fill(free_from, free_from + label_rows, -1e9);
    // The first row is compared with this empty state, so lamps already lit when the log begins
    // get a mark too.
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
            // A lamp whose text differs from the row before counts as newly on, even though it was
            // lit already.
            if (lit && (!was || std::strcmp(lit, was) != 0))
                came_on += (came_on.empty() ? "" : ", ") + std::string(lit);
        }
        before = now;
        double x = std::round(f.x(log.rows[i].time_s)) + 0.5;
        // Red where a lamp came on, grey where lamps only went out.
        if (came_on.empty())
            canvas.set_colour({0.4, 0.4, 0.4, 0.5});
        else
            canvas.set_colour({0.85, 0.1, 0.1, 0.45});
        canvas.set_line_width(1);
        // The mark runs from the first strip down through the lamp strip, over curves already
        // drawn; its colour is partly transparent so that they still show.
        canvas.move_to(x, strips_top);
        canvas.line_to(x, top + height);
        canvas.stroke();
        std::string label = !came_on.empty() ? came_on : any_lit ? "fewer lamps" : "all lamps out";
        const double advance = canvas.text_advance(label);
        // Right of the mark, or left of it where the strip ends.
        double lx = x + 3 + advance <= f.right ? x + 3 : std::max(f.left + 3, x - 3 - advance);
        // The label takes the first row where it does not run into an earlier one. If all three
        // are taken it is left out, and only the mark remains.
        for (int row = 0; row < label_rows; ++row) {
            if (lx < free_from[row])
                continue;
            canvas.set_colour({came_on.empty() ? 0.35 : 0.7, came_on.empty() ? 0.35 : 0.0,
                                 came_on.empty() ? 0.35 : 0.0});
            text(canvas, lx, top + 14 + row * 14, label);
            free_from[row] = lx + advance + 8;
            break;
        }
    }
    canvas.set_colour({0.5, 0.5, 0.5});
    canvas.rectangle(f.left + 0.5, top + 0.5, f.right - f.left - 1, height - 1);
    canvas.stroke();
}

void draw_time_axis(PlotCanvas& canvas, const EngineLog& log, const Frame& f, double y)
{
    double step = nice_step(f.t1 - f.t0, 10);
    canvas.set_font_size(10);
    canvas.set_line_width(1);
    // Ticks sit on multiples of the step, not on the log's start: from 3.2 s to 60 s the step is
    // 10, and the first tick is at 10.
    for (double t = std::ceil(f.t0 / step) * step; t <= f.t1 + step / 1000; t += step) {
        double x = std::round(f.x(t)) + 0.5;
        canvas.set_colour({0.3, 0.3, 0.3});
        canvas.move_to(x, y);
        canvas.line_to(x, y + 5);
        canvas.stroke();
        text(canvas, x, y + 16, number(t, step), 0.5);
    }
    canvas.set_font_size(11);
    canvas.set_colour({0, 0, 0});
    text(canvas, (f.left + f.right) / 2, y + 34,
         log.has_time ? "time (s), from the log's time_s column"
                      : "time (s), assuming 0.5 s per row: the log has no time column (a silent poll takes 7.7 s)",
         0.5);
}

// Ignores case in `s` only, so `suffix` must be given in lower case.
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

// Sorts the rows into `columns` equal slices of time and keeps the first, last, smallest and
// largest value of each. Rows are taken in log order, which is what makes `first` and `last`
// right; a slice without rows stays unused.
std::vector<ColumnRange> column_ranges(const EngineLog& log, int value, double t0, double t1, int columns)
{
    std::vector<ColumnRange> out(static_cast<std::size_t>(std::max(columns, 1)));
    const double span = t1 - t0;
    for (const LogRow& row : log.rows) {
        int c = span > 0 ? static_cast<int>((row.time_s - t0) / span * columns) : 0;
        // A row at exactly t1 works out to `columns`, one past the end: at 10 s of 0 to 10 with
        // 100 columns it is 100, and goes into 99. Rows outside the span go to the edge columns.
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

void draw_log_plot(PlotCanvas& canvas, const EngineLog& log, const std::string& title, int width, int height)
{
    canvas.paint({1, 1, 1});

    Frame f{margin_left, width - margin_right, log.rows.front().time_s, log.rows.back().time_s};
    // A log with a single row, or with times that do not advance, gets the length of one row, so
    // the axis has a span to divide.
    if (f.t1 <= f.t0)
        f.t1 = f.t0 + log_seconds_per_row;
    const int columns = std::max(1, static_cast<int>(f.right - f.left));

    char head[512];
    // The length is taken from the rows, not the frame, so a single row reads 0.0 s. A title too
    // long for the buffer is cut off.
    std::snprintf(head, sizeof head, "%s: %zu rows, %.1f s", title.c_str(), log.rows.size(),
                  log.rows.back().time_s - log.rows.front().time_s);
    canvas.set_colour({0, 0, 0});
    canvas.set_font_size(14);
    text(canvas, margin_left, 26, head);

    const double fault_height = 52;
    const double area = height - margin_top - margin_bottom - fault_height;
    // Each strip has a gap below it, the last one too, so strips and gaps fill the area exactly:
    // at a height of 1000 it is 848, and the lamp strip ends at 944, leaving the bottom margin for
    // the axis.
    const double strip_height = (area - gap * log_value_count) / log_value_count;
    for (int v = 0; v < log_value_count; ++v)
        draw_strip(canvas, log, v, f, margin_top + v * (strip_height + gap), strip_height, columns);
    const double fault_top = margin_top + log_value_count * (strip_height + gap);
    // Drawn after the strips, whose backgrounds would otherwise cover the marks.
    draw_fault_marks(canvas, log, f, margin_top, fault_top, fault_height);
    draw_time_axis(canvas, log, f, fault_top + fault_height);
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
    // Decided from the final name before any file is made, so a refused format leaves nothing
    // behind.
    const PictureFormat format = picture_format(path);
    if (format == PictureFormat::Unknown) {
        error = "cannot write " + path + ": a picture is .png or .svg";
        return false;
    }
    if (!plot_format_supported(format)) {
        error = "cannot write " + path + ": this build writes .png plots only";
        return false;
    }
    // A name of its own beside the picture, so that no other file is
    // replaced on the way.
    std::string temporary, reason;
    if (!make_temporary_beside(path, temporary, reason)) {
        error = "cannot write " + path + ": " + reason;
        return false;
    }
    bool drawn = write_plot_picture(
        temporary, format, width, height,
        [&](PlotCanvas& canvas) { draw_log_plot(canvas, log, title, width, height); }, reason);
    if (!drawn) {
        // From here on each failure removes the temporary file; the picture already at `path` is
        // not replaced by a half-drawn one.
        std::remove(temporary.c_str());
        error = "cannot write " + path + ": " + reason;
        return false;
    }
    if (!replace_by(temporary, path, reason)) {
        error = "cannot write " + path + ": " + reason;
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

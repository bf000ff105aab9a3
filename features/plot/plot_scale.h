// What the plot draws of a log, as numbers: each pixel column's smallest
// and largest value, where the fault lamps change, the strips' scales and
// the time axis with their ticks. No drawing here, so the fuzzer drives it
// on every log it reads.
//
// Whatever a log holds (any finite double, times a few ulps apart), every
// scale is finite, every loop over ticks ends within plot_max_ticks, and a
// value no conversion of the ECU's bytes can give is drawn at its strip's
// edge, the scale saying so. Memory is bounded by the picture's width,
// not by the length of the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datalog/log_reader.h"

constexpr int plot_max_ticks = 40;
constexpr int plot_fault_label_rows = 3;

// What one pixel column shows of the rows that fall into it: where a log
// has more rows than the plot has columns, a spike still shows.
struct ColumnRange {
    bool used = false;
    double first = 0.0, last = 0.0, min = 0.0, max = 0.0;
};

// The time axis ends at the last row, or half a second after the first
// where all rows have one time.
double plot_time_end(double first_time, double last_time);

// Where `t` lies from `t0` (0) to `t1` (1), for any finite times: no
// difference of two of them overflows. 0 when t1 is not after t0.
double time_fraction(double t, double t0, double t1);

// The smallest and largest value of log value `value` that a conversion
// of any raw bytes gives, on either 16V engine.
struct ValueRange {
    double min, max;
};
ValueRange conversion_range(int value);

struct Tick {
    double value;
    std::string label;
};

struct Scale {
    double lo = 0.0, hi = 1.0, step = 1.0;
    std::vector<Tick> ticks; // lo to hi, at most plot_max_ticks
    // Values beyond what any conversion gives were taken to the edge.
    bool clipped_low = false, clipped_high = false;
};

// A strip's scale: its gauge's, widened to the values logged (`data_lo`
// to `data_hi`, already within the conversion's range); about four ticks.
Scale strip_scale(double gauge_min, double gauge_max, double data_lo, double data_hi);
// The time axis from t0 to t1: about ten ticks, or where the times are too
// close for doubles to step between, both ends.
Scale time_scale(double t0, double t1);

// `v` on a scale `height` pixels high from `top` down: at the edge when
// beyond it.
double scale_y(const Scale& scale, double v, double top, double height);

// A pixel of the fault strip where the error bytes changed: red where a
// lamp came on, grey where lamps only went out, and the first labels to
// place there (the lamps that came on, "fewer lamps", "all lamps out").
struct FaultMark {
    bool changed = false;
    bool came_on = false;
    struct Label {
        std::string text;
        bool came_on;
    };
    std::vector<Label> labels; // at most plot_fault_label_rows
};

// The rows of a log gathered into `columns` pixel columns over the time
// from t0 to t1 (the first and last row's), one row at a time.
class PlotData {
public:
    PlotData(double t0, double t1, int columns);

    void add(const LogRow& row);

    int columns() const { return columns_; }
    double t0() const { return t0_; }
    double t1() const { return t1_; }
    std::size_t rows() const { return rows_; }
    double last_time() const { return last_time_; } // of the last row added
    const std::vector<ColumnRange>& ranges(int value) const { return ranges_[value]; }
    // Indexed by pixel from the left edge, 0 to columns.
    const std::vector<FaultMark>& marks() const { return marks_; }

    // The strip of value `value`: its gauge's scale widened to the values
    // within the conversion's range, and clipped where some went beyond.
    Scale scale(int value, double gauge_min, double gauge_max) const;

private:
    double t0_, t1_;
    int columns_;
    std::size_t rows_ = 0;
    double last_time_ = 0.0;
    std::vector<ColumnRange> ranges_[log_value_count];
    std::vector<FaultMark> marks_;
    std::uint8_t errors_before_[3] = {};
};

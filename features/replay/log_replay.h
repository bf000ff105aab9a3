// A kept or uploaded engine log played back on a clock the caller gives:
// play, pause, seek and speed, one row at a time and in order. Reads the
// CSV with the log reader and refuses what the plot refuses, in the same
// one line; a value no conversion of the ECU's bytes can give is taken to
// that range's edge, as the plot draws it. No thread, no I/O, no wall
// clock: the workshop's core thread calls it between ticks, a test on a
// virtual clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datalog/log_reader.h"

// The most a replayed CSV may hold: about 30 hours of rows, taken whole
// into memory so that a seek is instant.
constexpr std::size_t max_replay_bytes = std::size_t{16} << 20;

// The speeds a replay takes: real time and two fast forwards.
constexpr int replay_speeds[] = {1, 4, 16};

class LogReplay {
public:
    // Reads `csv` (the whole file; `name` is what messages call it). On
    // success the replay is loaded, paused at its first row, at 1x; a
    // replay already loaded is replaced. False with `error` (one line) and
    // the replay as it was.
    bool load(std::string_view csv, const std::string& name, std::string& error);
    void unload();

    bool loaded() const { return !rows_.empty(); }
    const std::string& name() const { return name_; }
    bool has_time() const { return has_time_; }
    std::size_t rows() const { return rows_.size(); }
    // Warnings of the reader (a cut last row) and of the clamping, one line each.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Seconds from the first row to the last.
    double duration_s() const;
    // Seconds into the log at `now_ms`, 0 to duration_s().
    double position_s(std::int64_t now_ms) const;
    bool playing() const { return playing_; }
    int speed() const { return speed_; }

    // At the end, play starts again from the first row.
    void play(bool on, std::int64_t now_ms);
    // False (nothing changed) for a speed not in replay_speeds.
    bool set_speed(int speed, std::int64_t now_ms);
    // Clamped to the log; the row shown next is the last one at or before it.
    void seek(double position_s, std::int64_t now_ms);

    // The next row to show at `now_ms`, or null when the one shown is
    // still current. Rows come one per call, in order, each once, so a
    // caller behind the clock catches up through every row; after a seek
    // the row at the new place comes first. Reaching the last row pauses.
    const LogRow* due(std::int64_t now_ms);
    // Milliseconds until the next row is due while playing, else -1.
    std::int64_t wait_ms(std::int64_t now_ms) const;
    // The index of the row last handed out by due(), or rows() before any.
    std::size_t shown() const { return shown_; }
    // Seconds from the first row to row `i`.
    double row_offset(std::size_t i) const { return rows_[i].time_s - rows_.front().time_s; }

private:

    std::string name_;
    bool has_time_ = false;
    std::vector<LogRow> rows_;
    std::vector<std::string> warnings_;
    bool playing_ = false;
    int speed_ = 1;
    double anchor_s_ = 0.0;       // the position at anchor_ms_
    std::int64_t anchor_ms_ = 0;
    std::size_t shown_ = 0;       // rows_.size(): none yet
    std::size_t next_ = 0;        // the row due() hands out next
};

/*
 * Plays a parsed log against a clock passed in as now_ms. The position is computed, not ticked
 * forward: the log stood at anchor_s_ when the clock read anchor_ms_, and speed_ scales the time
 * since. Whatever changes the speed, the place or the playing state therefore sets the anchor
 * anew. due() hands out rows through next_, and wait_ms() tells the caller how long to sleep
 * before asking again.
 */
#include "log_replay.h"

#include <algorithm>

#include "plot_scale.h"

bool LogReplay::load(std::string_view csv, const std::string& name, std::string& error)
{
    if (csv.size() > max_replay_bytes) {
        error = name + ": larger than " + std::to_string(max_replay_bytes >> 20) + " MiB, too long to play back";
        return false;
    }
    // Rows gather in a local vector, so a scan that fails halfway leaves the loaded replay whole.
    std::vector<LogRow> rows;
    std::size_t clamped = 0;
    ValueRange ranges[log_value_count];
    for (int v = 0; v < log_value_count; ++v)
        ranges[v] = conversion_range(v);
    auto keep = [&](const LogRow& row) {
        LogRow r = row;
        for (int v = 0; v < log_value_count; ++v) {
            double x = std::clamp(r.values[v], ranges[v].min, ranges[v].max);
            clamped += x != r.values[v];
            r.values[v] = x;
        }
        rows.push_back(r);
    };
    LogScan scan;
    if (!scan_engine_log(csv, name, keep, scan, error))
        return false;
    name_ = name;
    has_time_ = scan.has_time;
    rows_ = std::move(rows);
    warnings_ = std::move(scan.warnings);
    if (clamped)
        warnings_.push_back(name + ": " + std::to_string(clamped) +
                            (clamped == 1 ? " value" : " values") +
                            " beyond what the ECU can send, shown at the edge of its range");
    playing_ = false;
    speed_ = 1;
    anchor_s_ = 0.0;
    anchor_ms_ = 0;
    // One past the last index means no row shown yet, which lets due() hand out the first row even
    // while paused. It has to follow the swap of rows_.
    shown_ = rows_.size();
    next_ = 0;
    return true;
}

void LogReplay::unload()
{
    *this = LogReplay();
}

double LogReplay::duration_s() const
{
    return rows_.empty() ? 0.0 : row_offset(rows_.size() - 1);
}

double LogReplay::position_s(std::int64_t now_ms) const
{
    double p = anchor_s_;
    if (playing_)
        p += static_cast<double>(now_ms - anchor_ms_) / 1000.0 * speed_;
    return std::clamp(p, 0.0, duration_s());
}

void LogReplay::play(bool on, std::int64_t now_ms)
{
    if (!loaded() || on == playing_)
        return;
    // Taken while playing_ still holds its old value: pausing keeps the time run so far, and
    // resuming leaves the pause out.
    anchor_s_ = position_s(now_ms);
    anchor_ms_ = now_ms;
    if (on && next_ >= rows_.size()) // at the end: from the start again
        seek(0.0, now_ms);
    playing_ = on;
}

bool LogReplay::set_speed(int speed, std::int64_t now_ms)
{
    if (std::find(std::begin(replay_speeds), std::end(replay_speeds), speed) == std::end(replay_speeds))
        return false;
    // Settles the time already run at the old speed. Anchored at 10 s, 2000 ms later at 1x, the
    // place is 12 s; switching to 4x on the old anchor would make it 18 s.
    anchor_s_ = position_s(now_ms);
    anchor_ms_ = now_ms;
    speed_ = speed;
    return true;
}

void LogReplay::seek(double position_s, std::int64_t now_ms)
{
    if (!loaded())
        return;
    // NaN goes to the start.
    anchor_s_ = position_s > 0.0 ? std::min(position_s, duration_s()) : 0.0;
    anchor_ms_ = now_ms;
    // The last row at or before the place, shown next even if shown already.
    std::size_t i = 0;
    // With rows at 0, 0.5 and 1.0 s, a seek to 0.7 s stops at index 1.
    while (i + 1 < rows_.size() && row_offset(i + 1) <= anchor_s_)
        ++i;
    next_ = i;
    shown_ = rows_.size();
}

const LogRow* LogReplay::due(std::int64_t now_ms)
{
    if (next_ >= rows_.size())
        return nullptr;
    // A paused replay shows the row it stands on once (after a load or a
    // seek), and nothing after.
    if (shown_ != rows_.size() && (!playing_ || row_offset(next_) > position_s(now_ms)))
        return nullptr;
    shown_ = next_++;
    // Once paused, position_s() returns the bare anchor, so it moves to the end; the old one would
    // throw the position back.
    if (next_ >= rows_.size() && playing_) {
        anchor_s_ = duration_s();
        anchor_ms_ = now_ms;
        playing_ = false;
    }
    return &rows_[shown_];
}

std::int64_t LogReplay::wait_ms(std::int64_t now_ms) const
{
    if (!playing_ || next_ >= rows_.size())
        return -1;
    // A row 0.5 s ahead at 4x is 125 ms away and gives 126: the extra millisecond keeps the caller
    // from waking just short of the row.
    double ahead = (row_offset(next_) - position_s(now_ms)) * 1000.0 / speed_;
    return ahead <= 0.0 ? 0 : static_cast<std::int64_t>(ahead) + 1;
}

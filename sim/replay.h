// The simulated 16V ECU playing a recorded log back: each poll it is asked
// for is answered from the next row, with the raw bytes that convert to
// that row's values and the error bytes as logged; after the last row it
// holds it, or starts again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "datalog/log_reader.h"
#include "sim/ecu16v_model.h"

namespace sim {

struct ReplayFrame {
    RawLiveBytes live;
    std::uint8_t errors[3] = {};
};

// The raw bytes whose conversion (with the pressure sensor of the Turbo
// when `turbo`) comes nearest to each value of a row: exact wherever the
// conversion is one to one. On a tie the lowest raw value.
class RowEncoder {
public:
    explicit RowEncoder(bool turbo);
    ReplayFrame encode(const LogRow& row) const;

private:
    bool turbo_;
    // The value of every raw byte as (value, raw) pairs in value order, by
    // row of live_values; empty for the 16-bit fields.
    std::vector<std::pair<float, std::uint8_t>> by_value_[live_value_count];
};

// The rows of a log to play, one at a time: from memory, or from a file
// read as it is played (the replay holds one row, whatever the log's size).
class ReplayRows {
public:
    virtual ~ReplayRows() = default;
    // The next row; false after the last.
    virtual bool next(LogRow& row) = 0;
    // Back to the first row; false when that cannot be.
    virtual bool restart() = 0;
};

// A log already read.
class LogReplayRows : public ReplayRows {
public:
    explicit LogReplayRows(std::shared_ptr<const EngineLog> log) : log_(std::move(log)) {}
    bool next(LogRow& row) override
    {
        if (at_ >= log_->rows.size())
            return false;
        row = log_->rows[at_++];
        return true;
    }
    bool restart() override
    {
        at_ = 0;
        return true;
    }

private:
    std::shared_ptr<const EngineLog> log_;
    std::size_t at_ = 0;
};

class ReplayPeer : public LinePeer {
public:
    // `rows` holds at least one row.
    ReplayPeer(std::unique_ptr<Ecu16vModel> model, std::shared_ptr<ReplayRows> rows, RowEncoder encoder, bool loop);

    // A request 1 (the first of every poll) moves to the next row; every
    // request is then answered by the model from the row.
    void on_byte(std::uint8_t byte, const LineConditions& line, Micros now, std::vector<Outgoing>& out) override;

    // Rows played so far (the one being answered included).
    std::size_t rows_played() const { return next_; }

private:
    // The next row into the model: after the last the last is held, or
    // with `loop_` the first comes again.
    void load_next();

    std::unique_ptr<Ecu16vModel> model_;
    std::shared_ptr<ReplayRows> rows_;
    RowEncoder encoder_;
    bool loop_;
    std::size_t next_ = 0; // the row of the next poll
    bool loaded_ = false;
    bool first_kept_ = false; // the first row, loaded for a readout, is the first poll's too
};

} // namespace sim

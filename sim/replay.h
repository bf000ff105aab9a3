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

class ReplayPeer : public LinePeer {
public:
    // `frames` holds at least one row.
    ReplayPeer(std::unique_ptr<Ecu16vModel> model, std::vector<ReplayFrame> frames, bool loop);

    // A request 1 (the first of every poll) moves to the next row; every
    // request is then answered by the model from the row.
    void on_byte(std::uint8_t byte, const LineConditions& line, Micros now, std::vector<Outgoing>& out) override;

    // Rows played so far (the one being answered included).
    std::size_t rows_played() const { return next_; }

private:
    void load(std::size_t index);

    std::unique_ptr<Ecu16vModel> model_;
    std::vector<ReplayFrame> frames_;
    bool loop_;
    std::size_t next_ = 0; // the row of the next poll
    bool loaded_ = false;
};

} // namespace sim

/*
 * Queues an ECU's answers until they are due and formats transcript lines of the traffic. A byte
 * from the program goes to the peer at once, and its replies wait in time order until the caller
 * takes them.
 */
#include "sim/peer_link.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace sim {

void PeerLink::heard(std::uint8_t byte, const LineConditions& line, Micros now)
{
    std::vector<Outgoing> out;
    peer_.on_byte(byte, line, now, out);
    for (Outgoing o : out) {
        // Keeps a reply from being due before the request that caused it.
        o.at = std::max(o.at, now);
        // upper_bound inserts behind entries with the same time, so bytes due together leave in
        // the order the peer gave them.
        auto it = std::upper_bound(waiting_.begin(), waiting_.end(), o,
                                   [](const Outgoing& a, const Outgoing& b) { return a.at < b.at; });
        waiting_.insert(it, o);
    }
}

Micros PeerLink::next_due() const
{
    return waiting_.empty() ? -1 : waiting_.front().at;
}

// Hands over one byte per call; a caller repeats it until false to drain what is due.
bool PeerLink::take_due(Micros now, Outgoing& byte)
{
    if (waiting_.empty() || waiting_.front().at > now)
        return false;
    byte = waiting_.front();
    waiting_.pop_front();
    return true;
}

namespace {

// Zero padding keeps the fraction at six digits: 1000005 microseconds becomes "1.000005".
int seconds_prefix(char* line, int size, Micros t)
{
    return std::snprintf(line, static_cast<std::size_t>(size), "%lld.%06lld", static_cast<long long>(t / 1000000),
                         static_cast<long long>(t % 1000000));
}

} // namespace

int transcript_byte(char* line, int size, Micros t, Direction direction, std::uint8_t byte)
{
    int n = seconds_prefix(line, size, t);
    return n + std::snprintf(line + n, static_cast<std::size_t>(size - n), " %s 0x%02x\n",
                             direction == Direction::Rx ? "rx" : "tx", byte);
}

int transcript_rate(char* line, int size, Micros t, std::uint32_t baud)
{
    int n = seconds_prefix(line, size, t);
    return n + std::snprintf(line + n, static_cast<std::size_t>(size - n), " rate %lu\n",
                             static_cast<unsigned long>(baud));
}

int transcript_note(char* line, int size, Micros t, const std::string& text)
{
    int n = seconds_prefix(line, size, t);
    int room = size - n - 8; // " note ", the newline, the terminating zero
    // Long text is cut to fit, so the newline still ends the line.
    int length = std::min(static_cast<int>(text.size()), std::max(room, 0));
    return n + std::snprintf(line + n, static_cast<std::size_t>(size - n), " note %.*s\n", length, text.c_str());
}

} // namespace sim

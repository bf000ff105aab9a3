/*
 * Parses fault arguments into settings and applies those settings to the replies of a wrapped ECU
 * model. Each parsed argument changes one field, so several can be combined by passing the same
 * settings again. For each byte heard, the wrapper collects the model's reply, then decides in
 * turn on silence, loss, delay and a garbage byte before handing it on. The random choices come
 * from a seeded generator, which makes a run repeatable.
 */
#include "sim/faults.h"

#include <cerrno>
#include <cstdlib>

namespace sim {

const char* const fault_help =
    "      silent            never answers\n"
    "      drop[=PERCENT]    loses that share of replies (default 50)\n"
    "      late[=MS]         answers MS ms late (default 600: past the 500 ms read\n"
    "                        time-out, so the reply lands after the next request's\n"
    "                        purge and is read as that request's answer)\n"
    "      garbage[=PERCENT] puts a random byte before that share of replies\n"
    "                        (default 10)\n"
    "      silent-after=S    goes silent S seconds after the start\n";

namespace {

bool parse_number(const std::string& text, long lo, long hi, long& value)
{
    // strtol would turn empty text into 0 without an error, so "drop=" would pass as 0 percent.
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // The end pointer must reach the terminator, which refuses trailing text such as "50%".
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

} // namespace

bool parse_fault(const std::string& argument, FaultSettings& faults, std::string& error)
{
    std::string::size_type eq = argument.find('=');
    std::string name = argument.substr(0, eq);
    bool has_value = eq != std::string::npos;
    std::string text = has_value ? argument.substr(eq + 1) : std::string();

    struct Numeric {
        const char* name;
        long fallback; // -1: a value is required
        long lo;
        long hi;
        const char* unit;
        void (*set)(FaultSettings&, long);
    };
    static const Numeric numerics[] = {
        {"drop", 50, 0, 100, "a percentage 0 to 100",
         [](FaultSettings& f, long v) { f.drop_percent = static_cast<int>(v); }},
        {"late", 600, 0, 60000, "milliseconds 0 to 60000", [](FaultSettings& f, long v) { f.late_us = v * 1000; }},
        {"garbage", 10, 0, 100, "a percentage 0 to 100",
         [](FaultSettings& f, long v) { f.garbage_percent = static_cast<int>(v); }},
        {"silent-after", -1, 0, 86400, "seconds 0 to 86400",
         [](FaultSettings& f, long v) { f.silent_after_us = v * 1000000; }},
    };

    // "silent=1" does not match here or in the table, so it ends in the unknown fault error.
    if (name == "silent" && !has_value) {
        faults.silent = true;
        return true;
    }
    for (const Numeric& n : numerics) {
        if (name != n.name)
            continue;
        long value = n.fallback;
        // A negative fallback sends a missing value through the parser too, where the empty text
        // fails. So "silent-after" alone is an error, while "drop" alone keeps 50.
        if ((has_value || n.fallback < 0) && !parse_number(text, n.lo, n.hi, value)) {
            error = "fault " + name + " takes " + n.unit + ", not \"" + text + "\"";
            return false;
        }
        n.set(faults, value);
        return true;
    }
    error = "no fault is called \"" + argument + "\"";
    return false;
}

// Zero is replaced by 1 because xorshift maps zero to itself and would return nothing else. The
// inner peer is held by reference and must outlive this object.
FaultyPeer::FaultyPeer(LinePeer& inner, FaultSettings faults, std::uint32_t seed)
    : faults(faults), inner_(inner), state_(seed ? seed : 1)
{
}

std::uint32_t FaultyPeer::next_random()
{
    // xorshift32: small, and the same on every platform.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

// A percentage of 0 draws no random number, so a fault that is switched off does not shift the
// sequence the other one sees.
bool FaultyPeer::chance(int percent)
{
    return percent > 0 && static_cast<int>(next_random() % 100) < percent;
}

void FaultyPeer::on_byte(std::uint8_t byte, const LineConditions& line, Micros now, std::vector<Outgoing>& out)
{
    // The model hears every byte, so its state moves on even when its
    // reply is spoilt.
    std::vector<Outgoing> reply;
    inner_.on_byte(byte, line, now, reply);
    if (reply.empty())
        return;
    // Compares with the time of the request, not of the reply: a reply to a byte heard just before
    // the limit still goes out, even if due after it.
    if (faults.silent || (faults.silent_after_us >= 0 && now >= faults.silent_after_us))
        return;
    // One draw covers everything the model sent for this byte, so a reply is lost whole, never in
    // part.
    if (chance(faults.drop_percent))
        return;
    for (Outgoing& o : reply)
        o.at += faults.late_us;
    // Shares the already delayed time of the first reply byte and precedes it in the list, so a
    // queue that keeps the order of equal times delivers it first.
    if (chance(faults.garbage_percent))
        out.push_back({reply.front().at, static_cast<std::uint8_t>(next_random() & 0xFF)});
    out.insert(out.end(), reply.begin(), reply.end());
}

} // namespace sim

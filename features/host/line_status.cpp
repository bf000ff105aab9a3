/*
 * Turns port events and single-byte reads into one status text. The event handlers take the text
 * before they touch the state and pass it to changed, which compares it with the text after, so
 * on_change runs only when the shown words differ. WatchedDevices feeds in the reads by wrapping
 * the ports it opens.
 */
#include "line_status.h"

#include "app/engine_variant.h"
#include "ecu16v/live_values.h"

namespace {

constexpr int poll_requests = static_cast<int>(live_poll_request_count);
static_assert(poll_requests < 32, "one bit per request of a poll");

int bits_set(std::uint32_t v)
{
    int n = 0;
    // Each round clears the lowest set bit, so 1011 in binary takes three rounds.
    for (; v; v &= v - 1)
        ++n;
    return n;
}

} // namespace

std::string LineStatus::text() const
{
    std::string state_text = state();
    if (notice_.empty())
        return state_text;
    return state_text.empty() ? notice_ : state_text + "; " + notice_;
}

void LineStatus::set_notice(const std::string& notice)
{
    std::string before = text();
    notice_ = notice;
    changed(before);
}

std::string LineStatus::state() const
{
    if (lost_)
        return "adapter lost";
    // Until a full poll has been counted, a low number would only mean that few requests were
    // made.
    if (requests_ < poll_requests)
        return {};
    int answered = bits_set(answered_);
    if (answered == 0)
        return "no reply from the ECU";
    return "answering " + std::to_string(answered) + " of " + std::to_string(poll_requests);
}

void LineStatus::changed(const std::string& before)
{
    if (on_change && text() != before)
        on_change();
}

void LineStatus::port_lost(const std::string& path, const std::string& reason)
{
    std::string before = text();
    lost_ = true;
    answered_ = 0;
    requests_ = 0;
    if (on_lost)
        on_lost(path, reason);
    changed(before);
}

void LineStatus::port_back(const std::string& path)
{
    std::string before = text();
    lost_ = false;
    if (on_back)
        on_back(path);
    changed(before);
}

void LineStatus::port_opened()
{
    std::string before = text();
    lost_ = false;
    notice_.clear();
    answered_ = 0;
    requests_ = 0;
    changed(before);
}

void LineStatus::read_done(std::size_t wanted, std::size_t got)
{
    std::string before = text();
    bool dialogue_16v = engine_variant == EngineVariant::Na16V || engine_variant == EngineVariant::Turbo16V;
    // Any other engine drops the history, so a later 16V choice starts counting from nothing.
    if (!dialogue_16v) {
        answered_ = 0;
        requests_ = 0;
    } else if (wanted == 1) {
        // The mask drops the oldest reply: 101 in binary followed by an answered read becomes
        // 1011, and only the lowest 15 bits are kept.
        answered_ = ((answered_ << 1) | (got ? 1u : 0u)) & ((1u << poll_requests) - 1);
        if (requests_ < poll_requests)
            ++requests_;
    }
    changed(before);
}

std::unique_ptr<LinePort> WatchedDevices::open(const char* device_path, std::uint32_t baud)
{
    // Before the open, which may tell a notice of its own.
    status_.port_opened();
    std::unique_ptr<LinePort> port = inner_.open(device_path, baud);
    if (!port)
        return nullptr;
    // The callback refers to the status and not to this object, so the status must outlive the
    // port.
    LineStatus& status = status_;
    return std::make_unique<ReadWatchingPort>(std::move(port),
                                              [&status](std::size_t wanted, std::size_t got) { status.read_done(wanted, got); });
}

// What the block link tests share: a line opened onto a FakeLine, the
// scripted window host, and a peer that replies from a script.
#pragma once

#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fakes/core_state.h"
#include "fakes/fake_line.h"
#include "fakes/scripted_host.h"
#include "serial/serial_line.h"
#include "shell/shell.h"
#include "sim/line_peer.h"

using Bytes = std::vector<std::uint8_t>;

// The far end reduced to a script: the interface's echo of every byte
// written (unless switched off), then, for the n-th write, replies[n],
// `reply_delay` after the write.
struct ScriptPeer : sim::LinePeer {
    std::vector<Bytes> replies;
    bool echo = true;
    sim::Micros reply_delay = 0;
    std::size_t writes = 0;

    void on_byte(std::uint8_t byte, const sim::LineConditions&, sim::Micros now, std::vector<sim::Outgoing>& out) override
    {
        if (echo)
            out.push_back({now, byte});
        if (writes < replies.size())
            for (std::uint8_t b : replies[writes])
                out.push_back({now + reply_delay, b});
        ++writes;
    }
};

struct BlockLinkTest : ::testing::Test {
    VirtualClock clock;
    ScriptPeer script;
    FakeLine line{clock, &script};
    FakeLineDevices devices{line};
    ScriptedHost host{clock};

    void SetUp() override
    {
        reset_core_state();
        script = ScriptPeer{};
        line.set_peer(&script);
        line_devices = &devices;
        devices.ports = {"Communications Port (COM1)"};
        host.port_entries.clear();
        on_create(host); // opens COM1 at 7680 baud, as at start-up
        set_line_baud(4800);
        set_read_timeout(2000);
        line.clear_events();
        host.boxes.clear();
        host.events.clear();
    }
    void TearDown() override { reset_core_state(); }

    // The peer starts sending `block` (as on the line): the first byte is
    // there now, each further one follows the complement of the one before.
    void peer_sends(const Bytes& block)
    {
        line.inject(clock.now_us, block[0]);
        for (std::size_t i = 1; i < block.size(); ++i)
            script.replies.push_back({block[i]});
    }
};

// "baud 4800", "timeout 2000", "dtr", "w 33", "r 33", "purge", "timed out 0".
inline std::string describe(const LineEvent& e)
{
    char s[32];
    switch (e.kind) {
    case LineEvent::Write: std::snprintf(s, sizeof s, "w %02x", e.value); break;
    case LineEvent::Read: std::snprintf(s, sizeof s, "r %02x", e.value); break;
    case LineEvent::Purge: std::snprintf(s, sizeof s, "purge"); break;
    case LineEvent::SetBaud: std::snprintf(s, sizeof s, "baud %u", e.value); break;
    case LineEvent::RaiseDtr: std::snprintf(s, sizeof s, "dtr"); break;
    case LineEvent::SetTimeout: std::snprintf(s, sizeof s, "timeout %u", e.value); break;
    case LineEvent::ReadTimedOut: std::snprintf(s, sizeof s, "timed out %u", e.value); break;
    }
    return s;
}

// "r 0f, w f0, r f0, r 07, ...": the peer's bytes, each answered with its
// complement and its echo, up to the last, which is only read.
inline std::string answered_block(const Bytes& block)
{
    std::string out;
    char item[24];
    for (std::size_t i = 0; i < block.size(); ++i) {
        std::uint8_t c = static_cast<std::uint8_t>(~block[i]);
        if (i + 1 < block.size())
            std::snprintf(item, sizeof item, "r %02x, w %02x, r %02x, ", block[i], c, c);
        else
            std::snprintf(item, sizeof item, "r %02x", block[i]);
        out += item;
    }
    return out;
}

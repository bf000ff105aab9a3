// The core on a FakeLine whose far end is the simulated 16V ECU (behind
// the fault wrapper), with the window opened on COM1 as at start-up.
#pragma once

#include <gtest/gtest.h>

#include <map>

#include "fakes/core_state.h"
#include "fakes/fake_line.h"
#include "fakes/scripted_host.h"
#include "serial/serial_line.h"
#include "shell/shell.h"
#include "sim/ecu16v_model.h"
#include "sim/faults.h"

// Answers only the codes it is given, 2 ms after the request.
struct ScriptedEcu : sim::LinePeer {
    std::map<std::uint8_t, std::uint8_t> replies;
    void on_byte(std::uint8_t byte, const sim::LineConditions&, sim::Micros now,
                 std::vector<sim::Outgoing>& out) override
    {
        auto it = replies.find(byte);
        if (it != replies.end())
            out.push_back({now + 2000, it->second});
    }
};

struct Ecu16vTest : ::testing::Test {
    VirtualClock clock;
    sim::Ecu16vModel ecu{sim::Scenario::Stopped};
    sim::FaultyPeer peer{ecu};
    FakeLine line{clock, &peer};
    FakeLineDevices devices{line};
    ScriptedHost host{clock};

    void SetUp() override
    {
        reset_core_state();
        line_devices = &devices;
        devices.ports = {"Communications Port (COM1)"};
        on_create(host);
        line.clear_events();
        host.events.clear();
        host.window_surface.ops.clear();
    }
    void TearDown() override { reset_core_state(); }

    void command(unsigned id) { on_command(id); }
    std::vector<std::uint8_t> written() const { return line.written(); }
};

// The shell on the scripted host and a fake line with nothing behind it:
// the window created over the port list given, and a port chosen from it
// as the user chooses one.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fakes/core_state.h"
#include "fakes/fake_line.h"
#include "fakes/scripted_host.h"
#include "serial/serial_line.h"
#include "shell/shell.h"

struct ShellFixture : ::testing::Test {
    VirtualClock clock;
    FakeLine line{clock};
    FakeLineDevices devices{line};
    ScriptedHost host{clock};

    void SetUp() override
    {
        reset_core_state();
        line_devices = &devices;
    }
    void TearDown() override { reset_core_state(); }

    void create(std::vector<std::string> ports)
    {
        devices.ports = std::move(ports);
        on_create(host);
    }

    void choose(int index)
    {
        host.port_list_select(index);
        on_command(port_selection_changed);
    }
};

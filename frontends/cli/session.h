// The window up, the port opened and the engine chosen, for the commands
// beyond session.cpp's own (the faults, the checked clear, the tests).
#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "cli_window_host.h"
#include "commands.h"

// Runs `work` as the window's commands run (the start-up, the engine, the
// identification into `json`), then exits the window. Returns the exit
// code, the signal's when stopped.
int run_window_work(const Invocation& in,
                    const std::function<int(CliWindowHost& host, nlohmann::ordered_json& json)>& work);

// The window as the commands that open the port run it, for the commands
// beyond session.cpp's own (the faults, the checked clear, the tests,
// serve).
#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "cli_devices.h"
#include "cli_window_host.h"
#include "commands.h"
#include "kept_log.h"
#include "line_status.h"

// Bytes the ECU sent since the program started.
extern unsigned long bytes_received;

// What a command does once the window is up and the engine chosen.
struct Session {
    CliWindowHost& host;
    LineStatus& line_status;
    KeptLogSync& file_sync;
    nlohmann::ordered_json& json; // may hold the identification
    CliDevices& devices;
};

// Why the last port asked for did not open, in the program's one line:
// "cannot open PATH: REASON".
std::string port_open_failure(const CliDevices& devices);

using Work = std::function<int(Session&)>;
using Claim = std::function<int(KeptLogSync&)>;

// The window with --transcript around it, run as the desktop program
// does: created (the port opened), shown, `before_engine` (which may
// refuse, ending the program), the engine chosen, the 20V Turbo
// identification printed, then `work`, then exit.
int run_session(const Invocation& in, bool blind, const Claim& before_engine, const Work& work);

// The signal's exit code for the commands that Ctrl-C cuts short.
int stopped_code(int code);

// Runs `work` as the window's commands run (the start-up, the engine, the
// identification into `json`), then exits the window. Returns the exit
// code, the signal's when stopped.
int run_window_work(const Invocation& in,
                    const std::function<int(CliWindowHost& host, nlohmann::ordered_json& json)>& work);

// Reading a CSV engine log back: the file the desktop programs write
// (header and 24 columns) and the headless program's form with a first
// column "time_s". Lines may end with CR LF or LF.
//
// Takes files from anywhere: a malformed one is refused with one line that
// names the file and, where one is at fault, the line; a last row without
// its line end (a log cut short by a kill) is skipped with a warning.
// Depends on the standard library and the header of the live values only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ecu16v/live_values.h"

constexpr int log_value_count = static_cast<int>(live_value_count);

// The ten values in the order of the log's columns, by the header's names.
extern const std::array<const char*, live_value_count> log_value_names;

// A log without a time column has one row per 500 ms tick.
constexpr double log_seconds_per_row = 0.5;

struct LogRow {
    double time_s = 0.0; // the time column, or the row's index times 0.5 s
    double values[log_value_count] = {};
    std::uint8_t errors[3] = {};
    int percents[log_value_count] = {};
};

struct EngineLog {
    bool has_time = false;
    std::vector<LogRow> rows;
    std::vector<std::string> warnings; // one line each, naming file and line
};

// `text` is the whole file, `name` what the messages call it. False with
// `error` set (one line) when it is not a log or a line is malformed.
bool parse_engine_log(std::string_view text, const std::string& name, EngineLog& log, std::string& error);

// The same for a file on disk; a file that cannot be read is an error too.
bool read_engine_log(const std::string& path, EngineLog& log, std::string& error);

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
#include <functional>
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

// A log read row by row, each handed on and forgotten: memory is one line
// however long the log. `rows` counts the rows handed on.
struct LogScan {
    bool has_time = false;
    std::size_t rows = 0;
    std::vector<std::string> warnings;
};
using LogRowSink = std::function<void(const LogRow&)>;

// The most a log may hold; a larger file is refused before it is read (a
// year of logging at two rows a second is about 1.3 GB).
constexpr std::uint64_t max_log_bytes = std::uint64_t{2} << 30;
// The longest line taken; a row of the programs' logs is under 700 bytes.
constexpr std::size_t max_log_line_bytes = 65536;

// The same checks and messages as parse_engine_log, on `text`.
bool scan_engine_log(std::string_view text, const std::string& name, const LogRowSink& sink, LogScan& scan,
                     std::string& error);
// The file at `path`, read in pieces; its size is checked first. Only its
// first `limit` bytes are read (a log still being written, up to where it
// was when reading began).
bool scan_engine_log_file(const std::string& path, const LogRowSink& sink, LogScan& scan, std::string& error,
                          std::uint64_t limit = max_log_bytes + 1);

// `text` is the whole file, `name` what the messages call it. False with
// `error` set (one line) when it is not a log or a line is malformed.
bool parse_engine_log(std::string_view text, const std::string& name, EngineLog& log, std::string& error);

// The same for a file on disk; a file that cannot be read is an error too,
// and so is one larger than max_log_bytes, told before it is read.
bool read_engine_log(const std::string& path, EngineLog& log, std::string& error);

// The CSV log of the live readings, "engine details.csv" in the current
// directory, one row per tick while on.
//
// Every line ends with CR LF on every platform, so the file is the same
// byte for byte on Windows and Linux. Each row reaches the file as one
// complete write when it is logged, and the file is synced to disk every
// log_sync_rows rows (about once a second at two ticks a second) and when
// logging stops, so a killed program or a power cut loses at most the
// last second of rows.
//
// A full disk (or a file at its size limit) loses rows, never cuts one:
// what a short write left of a row is cut back before the next write, so
// every row on disk is whole or absent. A lost row is counted and not
// tried again; the first loss of a logging session is told once, with
// "Unable to write to the log file...\nrows are being lost" ("File
// Error"), and logging stays on, trying each row afresh.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "ecu16v/live_data.h"
#include "ecu16v/live_values.h"

extern bool logging_on;

// The open log; null while logging is off.
extern std::FILE* log_file;

// The file the next start opens; tests point it elsewhere.
extern const char* log_file_name;
constexpr const char* default_log_file_name = "engine details.csv";

// A first column before the log's 24, for the headless program's own
// log (its time column); null, the default, for the desktop programs' file.
// `header` leads the header line; `row` writes the column's text with its
// ", " into `out` and returns its length (0 to `size` - 1).
struct LogLeadColumn {
    const char* header;
    int (*row)(char* out, int size);
};
extern const LogLeadColumn* log_lead_column;

// Asked before each row, for the headless program's own log: false skips
// the row (nothing written, nothing lost), as for a poll during which the
// adapter went or came back. Null, the default, for the desktop programs'
// file, which has a row for every tick.
using LogRowWanted = bool (*)();
extern LogRowWanted log_row_wanted;

// Rows written since the last sync to disk.
extern int log_rows_unsynced;
constexpr int log_sync_rows = 2;

// This logging session's rows on disk and rows lost, kept after it stops
// until the next start; and whether its first loss has been told.
extern long log_rows_written;
extern long log_rows_lost;
extern bool log_write_failure_told;

// "Logging on" (40012): a new file with the header, or the message
// "Unable to open the log file...\nno data will be logged" ("File Error").
void start_logging();
// "Logging off" (40013): syncs and closes the log.
void stop_logging();
// The ten gauges' positions as whole percentages, in the log's column
// order (that of live_values).
using GaugePercents = std::array<std::int32_t, live_value_count>;

// One row of the values it is handed; called by the refresh while
// logging_on, after this tick's gauge updates.
void write_log_row(const EngineReadings& readings, const ErrorBytes& errors, const GaugePercents& percents);
// At the end of the program: closes the log file if it is open, and
// nothing else.
void close_log();

// Back to the program's start: the log closed, off, the default file name
// and no file sync handed in.
void reset_csv_log();

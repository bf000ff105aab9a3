#include "datalog/csv_log.h"

#include <string>

#include "app/command_ids.h"
#include "app/window_host.h"
#include "datalog/file_sync.h"
#include "ecu16v/live_values.h"

bool logging_on = false;
std::FILE* log_file = nullptr;
const char* log_file_name = default_log_file_name;
int log_rows_unsynced = 0;
long log_rows_written = 0;
long log_rows_lost = 0;
bool log_write_failure_told = false;
const LogLeadColumn* log_lead_column = nullptr;
LogRowWanted log_row_wanted = nullptr;
FileSync* log_file_sync = nullptr;

namespace {

// Where the last whole line on disk ends; a short write is cut back to it.
std::int64_t log_whole_bytes = 0;
bool log_header_written = false;

// Appends printf-style text at `at` while it fits in `size`; once a piece
// does not, `at` is -1 and stays so.
template <typename T>
void append(char* out, int size, int& at, const char* format, T value)
{
    if (at < 0)
        return;
    int n = std::snprintf(out + at, static_cast<std::size_t>(size - at), format, value);
    at = n < 0 || n >= size - at ? -1 : at + n;
}

// Binary mode with CR LF written here: text mode would add the CR on
// Windows only. A line goes to the file whole or not at all: what a short
// write left of it is cut off again, so the next line starts where the
// last whole one ended. False when the line is not on disk.
bool write_line(const char* text, std::size_t length)
{
    std::size_t taken;
    if (log_file_sync) {
        taken = log_file_sync->write(log_file, text, length);
    } else {
        taken = std::fwrite(text, 1, length, log_file);
        if (std::fflush(log_file) != 0)
            taken = 0;
    }
    if (taken == length) {
        log_whole_bytes += static_cast<std::int64_t>(length);
        return true;
    }
    // Whatever the count says: msvcrt's _write returns -1 having written
    // part of the line, and a cut line left there would glue to the next.
    if (log_file_sync)
        log_file_sync->cut_back(log_file, log_whole_bytes);
    return false;
}

// The header first, and again before a row while it is not on disk, so
// that rows never stand in a file without it.
bool write_header_if_missing()
{
    if (!log_header_written) {
        std::string line = std::string(log_lead_column ? log_lead_column->header : "") + live_log_header() + "\r\n";
        log_header_written = write_line(line.data(), line.size());
    }
    return log_header_written;
}

// Told once per logging session. The flag is set before the box opens:
// ticks go on inside it and write (or lose) their rows meanwhile.
void tell_write_failure()
{
    if (log_write_failure_told)
        return;
    log_write_failure_told = true;
    main_window->message_box("Unable to write to the log file...\nrows are being lost", "File Error",
                             BoxIconInformation, BoxOwner::MainWindow);
}

// Nothing to be done if the disk refuses.
void sync_to_disk()
{
    if (log_file_sync)
        log_file_sync->sync_to_disk(log_file);
}

void sync_and_close()
{
    std::fflush(log_file);
    sync_to_disk();
    std::fclose(log_file);
    log_file = nullptr;
    log_rows_unsynced = 0;
}

} // namespace

void start_logging()
{
    if (logging_on)
        return;
    log_file = log_file_sync ? log_file_sync->open(log_file_name) : std::fopen(log_file_name, "wb");
    if (!log_file) {
        main_window->message_box("Unable to open the log file...\nno data will be logged", "File Error",
                                 BoxIconInformation, BoxOwner::MainWindow);
        main_window->check_menu_item(CmdLoggingOn, false);
        main_window->check_menu_item(CmdLoggingOff, true);
        return;
    }
    log_rows_unsynced = 0;
    log_rows_written = 0;
    log_rows_lost = 0;
    log_write_failure_told = false;
    log_whole_bytes = 0;
    log_header_written = false;
    main_window->check_menu_item(CmdLoggingOn, true);
    main_window->check_menu_item(CmdLoggingOff, false);
    logging_on = true;
    if (!write_header_if_missing())
        tell_write_failure();
}

void stop_logging()
{
    if (!logging_on)
        return;
    main_window->check_menu_item(CmdLoggingOn, false);
    main_window->check_menu_item(CmdLoggingOff, true);
    logging_on = false;
    sync_and_close();
}

void write_log_row(const EngineReadings& r, const ErrorBytes& e, const GaugePercents& p)
{
    if (!logging_on || !log_file || (log_row_wanted && !log_row_wanted()))
        return;
    // The longest row, every float at its largest magnitude, is under 700
    // characters.
    char row[1024];
    int lead = log_lead_column ? log_lead_column->row(row, 64) : 0;
    if (lead < 0 || lead >= 64)
        lead = 0;
    int at = lead;
    for (const LiveValue& v : live_values)
        append(row, sizeof row, at, "%f, ", static_cast<double>(r.*v.reading));
    append(row, sizeof row, at, "%d, ", int{e.error1});
    append(row, sizeof row, at, "%d, ", int{e.error2});
    append(row, sizeof row, at, "%d, , ", int{e.error3});
    for (std::size_t i = 0; i < live_value_count; ++i)
        append(row, sizeof row, at, i + 1 < live_value_count ? "%d, " : "%d\r\n", int{p[i]});
    if (at < 0)
        return;
    // A row that cannot be written is counted and not tried again; the
    // next row tries afresh.
    if (!write_header_if_missing() || !write_line(row, static_cast<std::size_t>(at))) {
        ++log_rows_lost;
        tell_write_failure();
        return;
    }
    ++log_rows_written;
    if (++log_rows_unsynced >= log_sync_rows) {
        sync_to_disk();
        log_rows_unsynced = 0;
    }
}

void close_log()
{
    // Only the log: closing every stream would take stdout and stderr too.
    if (!log_file)
        return;
    logging_on = false;
    sync_and_close();
}

void reset_csv_log()
{
    close_log();
    logging_on = false;
    log_file_name = default_log_file_name;
    log_rows_unsynced = 0;
    log_rows_written = 0;
    log_rows_lost = 0;
    log_write_failure_told = false;
    log_whole_bytes = 0;
    log_header_written = false;
    log_file_sync = nullptr;
    log_lead_column = nullptr;
    log_row_wanted = nullptr;
}

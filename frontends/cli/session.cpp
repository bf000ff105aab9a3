// The commands that open the port: the window as the desktop program runs
// it (start-up, the engine chosen, the command, exit), on the platform's line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <functional>
#include <string>
#include <vector>

#include "blocklink/link_startup.h"
#include "check.h"
#include "cli_window_host.h"
#include "command_line.h"
#include "commands.h"
#include "datalog/csv_log.h"
#include "ecu16v/live_data.h"
#include "identification.h"
#include "kept_log.h"
#include "output_file.h"
#include "host_calls.h"
#include "line_status.h"
#include "log_lock.h"
#include "cli_devices.h"
#include "cli_file_sync.h"
#include "readout_output.h"
#include "serial/serial_line.h"
#include "session.h"
#include "transcript_option.h"
#include "shell/shell.h"
#include "stop_handle.h"

// Static, as the line that counts them lives until the process ends.
unsigned long bytes_received = 0;

namespace {

// The boxes of the window's creation, held until it is known whether the
// port opened: one that did not is said in one line with its reason, not
// in the desktop program's boxes ("GetLastError", "Serial port error").
class CreationBoxes {
public:
    explicit CreationBoxes(CliWindowHost& host) : host_(host)
    {
        host_.take_box = [this](const char* text, const char* caption) {
            held_.push_back({caption, text});
            return true;
        };
    }
    // Prints the boxes held, unless `drop`.
    void release(bool drop)
    {
        host_.take_box = nullptr;
        if (!drop)
            for (const auto& box : held_)
                std::fprintf(stderr, "[%s]\n%s\n", box.first.c_str(), box.second.c_str());
        held_.clear();
    }

private:
    CliWindowHost& host_;
    std::vector<std::pair<std::string, std::string>> held_;
};

} // namespace

// Called on every read while a 20V start-up runs, to show it waits.
std::function<void()> startup_progress;

// On a terminal, while the 20V Turbo start-up waits on the line (on a
// dropped line for two minutes and more): which block it waits for, and
// for how long. At most once a second; the start-up's reads wake it.
void show_startup_progress(CliWindowHost& host)
{
    std::int64_t began = host.now_ms(), shown = -1000;
    startup_progress = [&host, began, shown]() mutable {
        std::int64_t now = host.now_ms();
        if (now - shown < 1000)
            return;
        shown = now;
        const IdentificationRecord& r = identification_record;
        char line[96];
        long seconds = static_cast<long>((now - began) / 1000);
        if (r.block_count == 0)
            std::snprintf(line, sizeof line, "waiting for the ECU's identification, %ld s", seconds);
        else
            std::snprintf(line, sizeof line, "waiting for block %d from the ECU, %ld s", r.block_count + 1, seconds);
        host.status(line);
    };
}

// A start-up that ended before its last block (the line dropped, the ECU
// gone silent) read no identification to go on with: told, exit 1.
bool identification_incomplete_told()
{
    if (identification_complete())
        return false;
    std::fprintf(stderr, "dashvane-cli: the identification is incomplete: the link ended before its last block\n");
    return true;
}

// Runs the window as the desktop program does: created (the port opened),
// shown, `before_engine` (which may refuse, ending the program), the engine
// chosen, the 20V Turbo identification printed, then `work`, then exit.
static int run_window(const Invocation& in, bool blind, const Claim& before_engine, const Work& work,
                      TranscriptOption& transcript)
{
    LineStatus line_status;
    CliDevices devices(in.port, line_status, [](std::size_t got) {
        bytes_received += got;
        if (startup_progress)
            startup_progress();
    });
    // The replies counted as the desktop's status line counts them, for
    // the workshop's "answering N of 15".
    WatchedDevices watched(devices, line_status);
    line_devices = &transcript.devices(watched);
    KeptLogSync file_sync;
    log_file_sync = &file_sync;
    CliWindowHost host(in.yes);
    host.tell_line_changes(line_status);

    CreationBoxes boxes(host);
    on_create(host);
    boxes.release(host.quit_posted() && devices.listed != 0 && !devices.open_error.empty());
    if (host.quit_posted()) {
        line_devices = nullptr;
        log_file_sync = nullptr;
        if (devices.listed == 0) {
            std::fprintf(stderr, "dashvane-cli: no serial port found; name one with --port PATH\n");
            return ExitNoPort;
        }
        if (!devices.open_error.empty()) {
            std::fprintf(stderr, "dashvane-cli: %s\n", port_open_failure(devices).c_str());
            return ExitPortOpen;
        }
        std::fprintf(stderr, "dashvane-cli: the program ended during start-up\n");
        return ExitFailed;
    }
    host.canvas().set_blind(blind);
    // The window is shown: its first paint.
    host.repaint_now();

    int code = before_engine ? before_engine(file_sync) : ExitOk;
    if (code != ExitOk) {
        host.send_command(CmdExit);
        line_devices = nullptr;
        log_file_sync = nullptr;
        return code;
    }
    const Engine* engine = engine_by_command(in.engine);
    if (engine && engine->block_link && host.stderr_is_tty())
        show_startup_progress(host);
    if (in.engine)
        host.send_command(in.engine);
    if (startup_progress) {
        startup_progress = nullptr;
        host.end_status();
    }

    nlohmann::ordered_json json_object = nlohmann::ordered_json::object();
    if (engine && engine->block_link && !host.quit_posted()) {
        if (in.json)
            json_object["identification"] = identification_json();
        else
            std::fputs(identification_text().c_str(), stdout);
        std::fflush(stdout);
        if (!stop_signal() && identification_incomplete_told()) {
            host.send_command(CmdExit);
            line_devices = nullptr;
            log_file_sync = nullptr;
            return ExitFailed;
        }
    }

    // The 20V ticks send nothing: the line is watched as the 16V polls
    // watch it, so an adapter lost is told and one back reopened.
    if (engine && !engine->live_data)
        host.before_tick = [&devices] { devices.watch_line(); };

    // Stopped in the start-up: the command is not begun, so a log does not
    // replace the last one with a header.
    Session session{host, line_status, file_sync, json_object, devices};
    if (!stop_signal())
        code = work(session);

    if (!host.quit_posted())
        host.send_command(CmdExit);
    line_devices = nullptr;
    log_file_sync = nullptr;
    if (code == ExitOk && !stop_signal() && host.declined()) {
        std::fprintf(stderr, "dashvane-cli: nothing was done\n");
        return ExitFailed;
    }
    return code != ExitOk ? code : host.exit_code();
}

// The window with --transcript around it: the file claimed before the
// port opens, the port closed before the file.
int run_session(const Invocation& in, bool blind, const Claim& before_engine, const Work& work)
{
    TranscriptOption transcript;
    std::string error;
    if (!transcript.start(in.transcript, error)) {
        std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
        return ExitFailed;
    }
    int code = run_window(in, blind, before_engine, work, transcript);
    close_serial_port();
    if (!transcript.finish() && code == ExitOk)
        code = ExitFailed;
    return code;
}

std::string port_open_failure(const CliDevices& devices)
{
    return "cannot open " + devices.opened_path + ": " + devices.open_error;
}

int stopped_code(int code)
{
    return stop_signal() ? 128 + stop_signal() : code;
}

namespace {

// The dashboard as the window shows it now.
int write_snapshot(CliWindowHost& host, const std::string& file)
{
    std::string error;
    auto png = [&](const std::string& temporary, std::string& reason) {
        errno = 0;
        if (host.canvas().write_png(temporary.c_str()))
            return true;
        reason = errno ? std::strerror(errno) : "the PNG could not be made";
        return false;
    };
    if (!replace_file(file, png, error)) {
        std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
        return ExitFailed;
    }
    std::printf("wrote the dashboard to %s\n", absolute_path(file).c_str());
    return ExitOk;
}

// Refused before the port opens, not after an hour of logging.
bool outputs_may_be_replaced(std::initializer_list<std::string> files)
{
    std::string error;
    for (const std::string& file : files)
        if (!file.empty() && !may_replace(file, error)) {
            std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
            return false;
        }
    for (const std::string& file : files)
        if (!file.empty() && !can_write_beside(file, error)) {
            std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
            return false;
        }
    return true;
}

// The dashboard's PNG, refused before the port opens when it exists and
// --force was not given, as every output is.
bool snapshot_may_be_written(const std::string& file, bool force, const char* other)
{
    std::string error = file.empty() ? std::string() : existing_output_problem(file, force, other);
    if (error.empty())
        return true;
    std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
    return false;
}

// A log with a header and no row is no drive, and would be refused as an
// existing log next time: it goes (the logging emptied it already).
bool remove_empty_log(const char* name)
{
    return std::remove(name) == 0;
}

// Another program's log is refused before the port opens; the claim,
// which locks it, refuses one that began meanwhile.
bool log_not_being_written(const std::string& file)
{
    std::string holder = log_writer(file);
    if (holder.empty())
        return true;
    std::fprintf(stderr, "dashvane-cli: %s is being written by %s\n", file.c_str(), holder.c_str());
    return false;
}

} // namespace

int run_window_command(const Invocation& in, const Command& command)
{
    return stopped_code(run_session(in, false, nullptr, [&](Session& s) {
        s.host.send_command(command.menu_command);
        return static_cast<int>(ExitOk);
    }));
}

int run_window_work(const Invocation& in,
                    const std::function<int(CliWindowHost& host, nlohmann::ordered_json& json)>& work)
{
    return stopped_code(run_session(in, false, nullptr, [&](Session& s) { return work(s.host, s.json); }));
}

int run_readout_command(const Invocation& in, const Command& command)
{
    const Readout* readout = find_readout(command.name);
    return stopped_code(run_session(in, false, nullptr, [&](Session& s) {
        return run_readout(s.host, *readout, in.json, s.json);
    }));
}

int run_snapshot(const Invocation& in, const Command&)
{
    if (!snapshot_may_be_written(in.file, in.force, "FILE.png") || !outputs_may_be_replaced({in.file}))
        return ExitFailed;
    return stopped_code(run_session(in, false, nullptr, [&](Session& s) -> int {
        s.host.run_ticks(in.ticks);
        return write_snapshot(s.host, in.file);
    }));
}

namespace {

// Logging on, into in.output; false, told, when the file cannot be written.
bool start_log(const Invocation& in, Session& s)
{
    log_file_name = in.output.c_str();
    if (in.time)
        start_time_column();
    skip_rows_of_broken_polls(s.line_status);
    s.host.send_command(CmdLoggingOn);
    if (s.host.checked(CmdLoggingOn))
        return true;
    std::fprintf(stderr, "dashvane-cli: cannot write %s\n", in.output.c_str());
    return false;
}

// The log's status line ("ticks N  rows N  revs N rpm" and its warnings),
// made at every tick and shown as often as StatusPace says; the last one
// made is the summary.
class LogStatus {
public:
    LogStatus(const Invocation& in, Session& s)
        : s_(s), polled_(engine_by_command(in.engine)->live_data), // log needs --engine
          pace_(in.verbosity, s.host.stderr_is_tty())
    {
    }

    void tick()
    {
        ++ticks_;
        bool silent = polled_ && bytes_received == seen_;
        seen_ = bytes_received;
        char lost[64] = "";
        int at = log_rows_lost ? std::snprintf(lost, sizeof lost, "  lost %ld", log_rows_lost) : 0;
        if (polls_skipped())
            std::snprintf(lost + at, sizeof lost - static_cast<std::size_t>(at), "  skipped %ld", polls_skipped());
        const char* warning = s_.line_status.lost() ? "  adapter lost"
                              : silent                  ? "  WARNING: no reply from the ECU"
                                                        : "";
        char line[192];
        std::snprintf(line, sizeof line, "ticks %ld  rows %ld%s  revs %.0f rpm%s", ticks_, log_rows_written, lost,
                      static_cast<double>(engine_readings.revs), warning);
        last_ = line;
        // A count that grows is no news; its first appearance is.
        std::string news = std::string(log_rows_lost ? " lost" : "") + (polls_skipped() ? " skipped" : "") + warning;
        if (pace_.due(s_.host.now_ms(), news))
            s_.host.status(line);
    }

    // The last line is the summary of the status, whatever was shown.
    void end()
    {
        if (!last_.empty() && pace_.last_unshown())
            s_.host.status(last_.c_str());
        s_.host.end_status();
    }

private:
    Session& s_;
    bool polled_;
    StatusPace pace_;
    long ticks_ = 0;
    unsigned long seen_ = bytes_received;
    std::string last_;
};

// Logging off; what was written, skipped and lost; the snapshot if asked.
// The exit code.
int finish_log(const Invocation& in, Session& s)
{
    int code = ExitOk;
    s.host.send_command(CmdLoggingOff);
    std::string path = absolute_path(log_file_name);
    if (log_rows_written == 0 && remove_empty_log(log_file_name))
        std::printf("no row was written: removed %s\n", path.c_str());
    else // counted as written: the output is never read back
        std::printf("wrote %ld rows to %s\n", log_rows_written, path.c_str());
    if (polls_skipped())
        std::printf("skipped %ld polls during which the adapter was lost or came back: no row for them\n",
                    polls_skipped());
    if (polls_interrupted())
        std::printf("skipped the poll under way when stopped: no row for it\n");
    if (log_rows_lost) {
        std::fprintf(stderr, "dashvane-cli: lost %ld rows that could not be written: %s\n", log_rows_lost,
                     s.file_sync.write_error().c_str());
        code = ExitFailed;
    }
    if (!in.file.empty() && write_snapshot(s.host, in.file) != ExitOk)
        code = ExitFailed;
    return code;
}

} // namespace

// Ctrl-C is the normal end of a log: it exits 0.
int run_log(const Invocation& in, const Command&)
{
    if (!snapshot_may_be_written(in.file, in.force, "--snapshot") || !outputs_may_be_replaced({in.file, in.output}) ||
        !log_not_being_written(in.output))
        return ExitFailed;
    auto claim = [&](KeptLogSync& file_sync) -> int {
        std::string error;
        if (file_sync.claim(in.output, in.force, error))
            return ExitOk;
        std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
        return ExitFailed;
    };
    // A log without a snapshot shows the dashboard to nobody: not drawing
    // it is most of what the poll costs here besides the line.
    bool blind = in.file.empty();
    return run_session(in, blind, claim, [&](Session& s) -> int {
        if (!start_log(in, s))
            return ExitFailed;
        LogStatus status(in, s);
        s.host.run_ticks(0, in.seconds * 1000, [&] { status.tick(); });
        status.end();
        return finish_log(in, s);
    });
}

// Ctrl-C ends the check at once: it leaves no file to finish.
int run_check_command(const Invocation& in, const Command&)
{
    CheckEnvironment env;
    return run_check(CheckOptions{in.port, in.engine, in.json}, env);
}

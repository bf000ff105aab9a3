// The adapter check's passive rows on Windows: the driver (its service
// name) and friendly name from SETUPAPI, the exclusive open, the rates set
// with SetCommState and read back with GetCommState, how the 5 baud byte
// will be made (the line port's own decision, slow_rate_path), and an FTDI
// adapter's latency timer from the device's registry parameters (read,
// never written). Every call goes through the comm calls of the
// environment. The active rows are the shared ones, on the port opened as
// the program opens it.
#include "check.h"
#include "check_rows.h"

#include <io.h>
#include <windows.h>

#include <vector>

#include "host_calls.h"
#include "rate_notice.h"
#include "win32/comm_calls.h"
#include "win32/error_line_win32.h"
#include "win32/port_probe_win32.h"
#include "win32/win32_devices.h"

namespace {

std::string error_text(DWORD error)
{
    return error == ERROR_ACCESS_DENIED ? "in use by another program" : win32_error_line(error);
}

std::string last_error_text()
{
    return error_text(GetLastError());
}

// The comm calls of the environment, except that the first open hands back the
// handle the passive checks kept open: a simulator on the line ends when
// the program closes it, as the POSIX check keeps its descriptor too.
class HeldPortCalls : public CommCalls {
public:
    HeldPortCalls(CommCalls& calls, HANDLE held) : held_(held), sys_(calls) {}
    HANDLE create_file(const char* path, DWORD flags) override
    {
        HANDLE h = held_;
        held_ = INVALID_HANDLE_VALUE;
        return h != INVALID_HANDLE_VALUE ? h : sys_.create_file(path, flags);
    }
    BOOL close_handle(HANDLE h) override { return sys_.close_handle(h); }
    BOOL get_comm_state(HANDLE h, DCB* dcb) override { return sys_.get_comm_state(h, dcb); }
    BOOL set_comm_state(HANDLE h, DCB* dcb) override { return sys_.set_comm_state(h, dcb); }
    BOOL setup_comm(HANDLE h, DWORD in, DWORD out) override { return sys_.setup_comm(h, in, out); }
    BOOL escape_comm_function(HANDLE h, DWORD f) override { return sys_.escape_comm_function(h, f); }
    BOOL get_comm_timeouts(HANDLE h, COMMTIMEOUTS* t) override { return sys_.get_comm_timeouts(h, t); }
    BOOL set_comm_timeouts(HANDLE h, COMMTIMEOUTS* t) override { return sys_.set_comm_timeouts(h, t); }
    BOOL purge_comm(HANDLE h, DWORD f) override { return sys_.purge_comm(h, f); }
    BOOL flush_file_buffers(HANDLE h) override { return sys_.flush_file_buffers(h); }
    BOOL write_file(HANDLE h, const void* d, DWORD n, DWORD* w) override { return sys_.write_file(h, d, n, w); }
    BOOL read_file(HANDLE h, void* b, DWORD n, DWORD* g) override { return sys_.read_file(h, b, n, g); }
    BOOL read_overlapped(HANDLE h, void* b, DWORD n, DWORD* g, HANDLE stop) override
    {
        return sys_.read_overlapped(h, b, n, g, stop);
    }
    BOOL write_overlapped(HANDLE h, const void* d, DWORD n, DWORD* w, HANDLE stop) override
    {
        return sys_.write_overlapped(h, d, n, w, stop);
    }
    BOOL clear_comm_error(HANDLE h) override { return sys_.clear_comm_error(h); }
    std::int64_t now_us() override { return sys_.now_us(); }
    bool sleep_until_us(std::int64_t t, HANDLE stop) override { return sys_.sleep_until_us(t, stop); }
    void* start_thread(void (*work)(void*), void* context) override { return sys_.start_thread(work, context); }
    void join_thread(void* thread) override { sys_.join_thread(thread); }
    std::string device_identity(const std::string& com_name) override { return sys_.device_identity(com_name); }
    ComPortInfo port_info(const std::string& com_name) override { return sys_.port_info(com_name); }
    std::string not_a_serial_port(HANDLE h) override { return sys_.not_a_serial_port(h); }
    bool begin_timer_period(UINT ms) override { return sys_.begin_timer_period(ms); }
    void end_timer_period(UINT ms) override { sys_.end_timer_period(ms); }

private:
    HANDLE held_;
    CommCalls& sys_;
};

class PortCheck {
public:
    PortCheck(CommCalls& calls, const Engine* engine, Table& table) : calls_(calls), engine_(engine), table_(table) {}
    ~PortCheck()
    {
        if (port_ != INVALID_HANDLE_VALUE && !held_)
            calls_.close_handle(port_);
    }

    // The passive checks on `port`, opened from `path` (or
    // INVALID_HANDLE_VALUE with `open_error`), or `held` by this program's
    // own line port; true when it is open. It stays open for the active
    // checks; a held handle is never closed here.
    bool passive(const std::string& path, bool named, HANDLE port, DWORD open_error, bool held = false)
    {
        ComPortInfo info = calls_.port_info(com_name_of(path));
        device_row(info);
        port_ = port;
        held_ = held;
        if (port_ == INVALID_HANDLE_VALUE) {
            table_.row("open", Verdict::Fail, error_text(open_error));
            return false;
        }
        // Windows opens a COM port for one handle only: held, it is no one else's.
        table_.row("open", Verdict::Ok,
                   held ? "held by this program for exclusive use; no other program has it open"
                        : "opened for exclusive use; no other program has it open");
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        calls_.get_comm_state(port_, &dcb);
        rate_row(port_, dcb, dialogue_baud, !on_20v_link(engine_));
        rate_row(port_, dcb, link_baud, !on_16v_dialogue(engine_));
        wake_up_row(port_, dcb, info, named);
        latency_row(info);
        return true;
    }

    // On the handle the passive checks kept, set up as the Win32 program
    // sets its port up.
    void active(const std::string& path)
    {
        HeldPortCalls calls(calls_, port_);
        port_ = INVALID_HANDLE_VALUE; // the line port owns it now
        std::unique_ptr<LinePort> port = open_win32_line(path.c_str(), dialogue_baud, calls);
        if (!port) {
            table_.row("line", Verdict::Fail, "cannot set the line up: " + last_error_text());
            return;
        }
        active_rows(table_, engine_, *port, last_error_text);
    }

private:
    void device_row(const ComPortInfo& info)
    {
        if (info.present) {
            std::string reason = "driver " + (info.service.empty() ? std::string("unknown") : info.service);
            if (!info.friendly_name.empty())
                reason += ", " + info.friendly_name;
            table_.row("device", Verdict::Ok, reason);
        } else {
            table_.row("device", Verdict::Warn,
                       "not listed by SETUPAPI (as under Wine, or a port no driver presents): no driver to name");
        }
    }

    // Set, then read back: a driver may take a rate and make another.
    bool set_rate(HANDLE port, DCB& dcb, std::uint32_t baud, std::uint32_t& reported)
    {
        dcb.BaudRate = baud;
        bool set = calls_.set_comm_state(port, &dcb) != 0;
        DCB now{};
        now.DCBlength = sizeof now;
        reported = calls_.get_comm_state(port, &now) ? now.BaudRate : 0;
        return set;
    }

    void rate_row(HANDLE port, DCB& dcb, std::uint32_t baud, bool needed)
    {
        std::uint32_t reported = 0;
        bool set = set_rate(port, dcb, baud, reported);
        ::rate_row(table_, baud, needed, set, reported);
    }

    // The path the line port will take, in its words, and whether the
    // break line toggles where that path is break toggling.
    void wake_up_row(HANDLE port, DCB& dcb, const ComPortInfo& info, bool named)
    {
        std::uint32_t reported = 0;
        bool set = set_rate(port, dcb, wake_up_baud, reported);
        std::uint32_t ignored = 0;
        set_rate(port, dcb, dialogue_baud, ignored);
        SlowRatePath path = slow_rate_path(info, wake_up_baud, set, reported);
        if (!path.break_toggling)
            table_.row("5 baud", Verdict::Ok, path.why);
        else if (!named)
            table_.row("5 baud", Verdict::Ok, path.why + "; the break line is tried on a named port only");
        else if (calls_.escape_comm_function(port, SETBREAK) & calls_.escape_comm_function(port, CLRBREAK))
            table_.row("5 baud", Verdict::Ok, path.why + "; the break line toggles");
        else
            table_.row("5 baud", engine_ && engine_->block_link ? Verdict::Fail : Verdict::Warn,
                       path.why + "; the break line cannot be toggled: no 20V Turbo wake-up");
    }

    void latency_row(const ComPortInfo& info)
    {
        int timer = info.latency_timer_ms;
        if (timer < 0)
            table_.row("latency", Verdict::Ok, "no latency timer in the device's parameters (FTDI's driver has one)");
        else if (timer > 2)
            table_.row("latency", Verdict::Warn,
                       format("latency timer %d ms eats the 10 ms reply window; set 1 ms in Device Manager: the "
                              "port's Properties, Port Settings, Advanced, Latency Timer",
                              timer));
        else
            table_.row("latency", Verdict::Ok, format("latency timer %d ms", timer));
    }

    CommCalls& calls_;
    const Engine* engine_;
    Table& table_;
    HANDLE port_ = INVALID_HANDLE_VALUE;
    bool held_ = false;
};

} // namespace

int run_check(const CheckOptions& options, const CheckEnvironment& env)
{
    CommCalls& calls = *env.calls;
    // As the program opens its port: for reading and writing, shared with no one.
    auto open_port = [&calls](const std::string& path) { return calls.create_file(path.c_str(), 0); };
    const Engine* engine = engine_by_command(options.engine);
    if (!options.port.empty()) {
        std::string why;
        std::string path = win32_port_path(options.port, why);
        HANDLE port = INVALID_HANDLE_VALUE;
        DWORD open_error = 0;
        if (why.empty()) {
            port = open_port(path);
            open_error = GetLastError();
            // A port held by another program is told in its table; a name
            // that opens nothing, or something that is no serial port, is
            // no port to check.
            if (port == INVALID_HANDLE_VALUE && open_error != ERROR_ACCESS_DENIED)
                why = error_text(open_error);
            else if (port != INVALID_HANDLE_VALUE)
                why = calls.not_a_serial_port(port);
            if (!why.empty() && port != INVALID_HANDLE_VALUE) {
                calls.close_handle(port);
                port = INVALID_HANDLE_VALUE;
            }
        }
        if (!why.empty()) {
            std::fprintf(env.err, "dashvane-cli: %s: %s\n", shown(options.port).c_str(), why.c_str());
            return 4;
        }
        // Titled as Windows names the port: "COM3".
        Table table(env.out, com_name_of(path), options.json);
        if (_isatty(_fileno(env.out)))
            table.wrap_at(80);
        PortCheck check(calls, engine, table);
        bool opened = check.passive(path, true, port, open_error);
        if (opened)
            check.active(path);
        table.end();
        return !opened ? 4 : table.failed ? 1 : 0;
    }

    Win32LineDevices devices;
    std::vector<std::string> entries;
    devices.list_ports(entries);
    if (entries.empty()) {
        std::fprintf(env.err, "dashvane-cli: no serial port found; name one with --port PATH\n");
        return 3;
    }
    int failed = 0;
    for (const std::string& entry : entries) {
        char path[MAX_PATH];
        if (!devices.device_path_for(entry.c_str(), path, sizeof path))
            continue;
        Table table(env.out, com_name_of(path), options.json);
        if (_isatty(_fileno(env.out)))
            table.wrap_at(80);
        PortCheck check(calls, engine, table);
        HANDLE port = open_port(path);
        // With an engine every port's line is tried: live-data requests
        // and the engine's wake-up only.
        if (check.passive(path, false, port, GetLastError()) && options.engine)
            check.active(path);
        table.end();
        failed += table.failed;
        if (!options.json)
            std::fputc('\n', env.out);
    }
    every_port_footer(env.out, options.json, options.engine);
    return failed ? 1 : 0;
}

nlohmann::ordered_json check_held_line(LinePort& port, const std::string& path, unsigned engine_command,
                                       const CheckEnvironment& env)
{
    const Engine* engine = engine_by_command(engine_command);
    // Titled as Windows names the port: "COM3".
    Table table(env.out, com_name_of(path), true);
    PortCheck check(*env.calls, engine, table);
    return held_port_check(
        table, engine, port,
        [&](std::intptr_t device) {
            return check.passive(path, true, reinterpret_cast<HANDLE>(device), 0, true);
        },
        last_error_text);
}

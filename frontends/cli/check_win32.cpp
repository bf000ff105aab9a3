// The adapter check's passive rows on Windows: the driver (its service
// name) and friendly name from SETUPAPI, the exclusive open, the rates set
// with SetCommState and read back with GetCommState, the slow wake-up
// rate or break toggling, and an FTDI adapter's latency timer from the
// device's registry parameters (read, never written). The active rows are
// the shared ones, on the port opened as the program opens it.
#include "check.h"
#include "check_rows.h"

#include <windows.h>

#include <vector>

#include "host_calls.h"
#include "rate_notice.h"
#include "win32/port_probe_win32.h"
#include "win32/win32_devices.h"

namespace {

// The words for a Windows error code. Opening a port that another program holds gives
// ERROR_ACCESS_DENIED, which is worded as such instead of with the system's text.
std::string error_text(DWORD error)
{
    if (error == ERROR_ACCESS_DENIED)
        return "in use by another program";
    // system_error_text takes no argument, so the code is put back as the thread's last error
    // before it is called.
    SetLastError(error);
    std::string text = system_error_text();
    // System messages end in a line break, which would split the table's row.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// To be called straight after the call that failed, before another one replaces the thread's last
// error.
std::string last_error_text()
{
    return error_text(GetLastError());
}

// The checks of one port, which opens it twice: passive uses a handle of its own and closes it,
// then active opens the port through Win32LineDevices. The table is kept by reference and must
// outlive this object.
class PortCheck {
public:
    PortCheck(const Engine& engine, Table& table) : engine_(engine), table_(table) {}

    // The passive checks; true when the port opened (and is closed again,
    // for the active checks to open it as the program does).
    bool passive(const std::string& path, bool named)
    {
        ComPortInfo info = com_port_info(path);
        device_row(info);
        // A share mode of 0 makes the open exclusive: it fails while another program has the port,
        // and shuts others out until the handle is closed.
        HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (port == INVALID_HANDLE_VALUE) {
            table_.row("open", Verdict::Fail, last_error_text());
            return false;
        }
        table_.row("open", Verdict::Ok, "opened for exclusive use; no other program has it open");
        // One DCB serves all the rate rows. It starts from the port's present settings and
        // set_rate changes only its BaudRate, so the other line settings are sent back as they
        // were read.
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        GetCommState(port, &dcb);
        // 7680 is needed unless the engine is a 20V and 4800 unless it is a 16V; a rate that isn't
        // needed only warns.
        rate_row(port, dcb, dialogue_baud, "rate 7680", !engine_.is_20v);
        rate_row(port, dcb, link_baud, "rate 4800", !engine_.is_16v);
        wake_up_row(port, dcb, named);
        latency_row(info);
        // Must come before active, whose second open would be refused while this exclusive handle
        // lives.
        CloseHandle(port);
        return true;
    }

    // Only after passive returned true. The port is free for a moment between the two opens, so
    // the second can still fail, and gets a row of its own.
    void active(const std::string& path)
    {
        Win32LineDevices devices;
        std::unique_ptr<LinePort> port = devices.open(path.c_str(), dialogue_baud);
        if (!port) {
            table_.row("line", Verdict::Fail, "cannot open the port again: " + last_error_text());
            return;
        }
        // last_error_text is handed over as a function and not called here, so the text is made
        // when a row needs it.
        active_rows(table_, engine_, *port, last_error_text);
    }

private:
    void device_row(const ComPortInfo& info)
    {
        // A port SETUPAPI doesn't list only warns, because it may still open and work; the open
        // row settles that.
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
        bool set = SetCommState(port, &dcb) != 0;
        // Read into a second DCB, so that the settings the next rows send stay as they are. A
        // failed read is reported as 0.
        DCB now{};
        now.DCBlength = sizeof now;
        reported = GetCommState(port, &now) ? now.BaudRate : 0;
        return set;
    }

    // The port is set and read here, and the verdict is left to the shared function. The leading
    // :: is needed because this method's name hides it.
    void rate_row(HANDLE port, DCB& dcb, std::uint32_t baud, const char* check, bool needed)
    {
        std::uint32_t reported = 0;
        bool set = set_rate(port, dcb, baud, reported);
        ::rate_row(table_, check, baud, needed, set, reported);
    }

    void wake_up_row(HANDLE port, DCB& dcb, bool named)
    {
        std::uint32_t reported = 0;
        bool set = set_rate(port, dcb, wake_up_baud, reported);
        // 5 baud counts as taken only when the driver also reports it back; otherwise the wake-up
        // depends on the break line.
        if (set && rate_close_enough(wake_up_baud, reported)) {
            table_.row("5 baud", Verdict::Ok, "driver takes 5 baud");
        } else {
            std::string refusal = set ? format("driver reports %u baud for 5", reported) : "driver refuses 5 baud";
            // In a scan the break line of a port nobody named is left alone, so the row passes
            // with the refusal as a note.
            if (!named) {
                table_.row("5 baud", Verdict::Ok, refusal + "; break toggling, the fallback, is tried on a named port only");
            } else if (SetCommBreak(port) & ClearCommBreak(port)) {
                table_.row("5 baud", Verdict::Ok, refusal + "; the break line toggles, which the wake-up then uses");
            } else {
                // Fails for the 20V Turbo alone, the engine whose wake-up needs 5 baud or the
                // break line.
                table_.row("5 baud", engine_.turbo_20v ? Verdict::Fail : Verdict::Warn,
                           refusal + " and the break line cannot be toggled: no 20V Turbo wake-up");
            }
        }
        // Puts the port back to 7680 after the slow rate. The rate read back isn't looked at.
        std::uint32_t ignored = 0;
        set_rate(port, dcb, dialogue_baud, ignored);
    }

    void latency_row(const ComPortInfo& info)
    {
        int timer = info.latency_timer_ms;
        // A negative value means no timer was found, which passes. 1 and 2 ms pass as well; 3 ms
        // and more warn, as the wait comes out of the 10 ms a reply has.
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

    Engine engine_;
    Table& table_;
};

} // namespace

// Returns 0 when no row failed, 1 when one did, 3 when a scan finds no port, and 4 when the named
// port is refused or doesn't open.
int run_check(const CheckOptions& options, const CheckEnvironment& env)
{
    Engine engine = engine_of(options.engine);
    if (!options.port.empty()) {
        std::string why;
        std::string path = win32_port_path(options.port, why);
        if (why.empty() && com_name_of(path) == path) {
            // A path, not a COM name: it must be a serial port to be tried.
            HANDLE probe = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            // This handle serves only to ask what the path is, and is closed before passive makes
            // its own exclusive open.
            if (probe != INVALID_HANDLE_VALUE) {
                why = not_a_serial_port(probe);
                CloseHandle(probe);
            } else if (GetLastError() != ERROR_ACCESS_DENIED) {
                // Access denied is let through on purpose: passive meets it again and reports it
                // in the open row as a port in use.
                why = last_error_text();
            }
        }
        if (!why.empty()) {
            std::fprintf(env.err, "dashvane-cli: %s: %s\n", shown(options.port).c_str(), why.c_str());
            return 4;
        }
        Table table(env.out, options.port, options.json);
        PortCheck check(engine, table);
        bool opened = check.passive(path, true);
        if (opened)
            check.active(path);
        table.end();
        // A port that didn't open gives 4 even though its open row has counted a failure.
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
        // An entry without a device path is skipped: no table, and no failure counted.
        if (!devices.device_path_for(entry.c_str(), path, sizeof path))
            continue;
        Table table(env.out, entry, options.json);
        PortCheck check(engine, table);
        // The result can be dropped: passive has closed its handle by now, and a port that didn't
        // open is counted through table.failed.
        check.passive(path, false);
        table.end();
        failed += table.failed;
        if (!options.json)
            std::fputc('\n', env.out);
    }
    if (!options.json)
        std::fprintf(env.out, "The active checks (echo, live poll, wake-up) run on a port named with --port.\n");
    return failed ? 1 : 0;
}

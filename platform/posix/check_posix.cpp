/*
 * Checks serial ports and reports a table of rows for each. run_check takes one named port or goes
 * through the listed ones; for each a PortCheck runs passive(), which looks for other holders and
 * asks the driver about rates, break and latency, and then, where wanted, active() on the same
 * descriptor, which uses the line itself. check_held_line does the passive part on a descriptor
 * that a line port of this program already owns. run_check returns 4 for a named port that cannot
 * be used, 3 when no port is listed, 1 when a table has failures and 0 otherwise.
 */
#include "check.h"
#include "check_rows.h"

#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "ecu16v/ecu_query.h"
#include "ecu16v/live_values.h"
#include "posix/port_probe_posix.h"
#include "host_calls.h"
#include "posix/posix_devices.h"
#include "shell/shell.h"

namespace {

// Why `path` is no serial device, or empty when it may be one.
std::string not_a_device(const std::string& path)
{
    // PATH_MAX counts the terminating null, so a path of exactly that length is already too long.
    if (path.size() >= PATH_MAX)
        return format("the path is %zu characters long; a path has at most %d", path.size(), PATH_MAX - 1);
    struct stat st;
    // stat follows symbolic links, so a by-id link is judged by the device behind it.
    if (stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "a directory, not a serial device";
    if (S_ISFIFO(st.st_mode))
        return "a FIFO, not a serial device";
    if (S_ISREG(st.st_mode))
        return "a regular file, not a serial device";
    // Passing this test does not make it a terminal: run_check asks isatty once the device is
    // open.
    if (!S_ISCHR(st.st_mode))
        return "not a character device, so no serial device";
    return {};
}

// The sysfs name of a device path: "ttyUSB0" for /dev/ttyUSB0 and for a
// /dev/serial/by-id link to it.
std::string tty_name_of(const std::string& device)
{
    // Only the last component is kept, so /dev/pts/3 gives "3"; a name without a slash is returned
    // whole.
    std::string::size_type slash = device.rfind('/');
    return slash == std::string::npos ? device : device.substr(slash + 1);
}

std::string canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    // A path that cannot be resolved is used as given, so the rows can still be made for it.
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// As the programs open it, exclusive use included.
int open_device(const std::string& path)
{
    return open_posix_device(path.c_str());
}

// The rows for one port. It keeps references to the environment and the table, so both must
// outlive it.
class PortCheck {
public:
    PortCheck(const CheckEnvironment& env, const Engine* engine, Table& table)
        : env_(env), calls_(*env.calls), engine_(engine), table_(table)
    {
    }

    // The passive checks on `fd`, opened from `path` (or -1 with errno
    // `open_error`), or `held` by this program's own line port. Returns the
    // descriptor, still open and exclusive, or -1 when the port is not
    // usable; the open row says why. A held descriptor is never closed.
    int passive(const std::string& path, bool named, int fd, int open_error, bool held = false)
    {
        // Resolved first, because the rows below look the device up by its real path in /proc and
        // by its last component in sysfs; a by-id link would match neither.
        device_ = canonical(path);
        name_ = tty_name_of(device_);
        TtySysfsInfo info = tty_sysfs_info(env_.sysfs_root, name_);
        device_row(info);
        fd = held ? held_row(fd) : open_row(fd, open_error);
        if (fd < 0)
            return -1;
        // The last argument says whether the rate is needed: the dialogue rate unless on_20v_link
        // holds for the engine, the link rate unless on_16v_dialogue does.
        rate_row(fd, dialogue_baud, !on_20v_link(engine_));
        rate_row(fd, link_baud, !on_16v_dialogue(engine_));
        wake_up_row(fd, info, named);
        latency_row(fd, info);
        return fd;
    }

    // On the descriptor the passive checks kept open: a simulator ends when
    // the program closes its line.
    void active(const std::string& path, int fd)
    {
        termios found;
        // The caller does not close the descriptor after active(), so this failure path has to.
        // The error text is built before close, which could change errno.
        if (!configure_posix_line(fd, &found)) {
            table_.row("line", Verdict::Fail, "cannot set the line up: " + system_error_text());
            close(fd);
            return;
        }
        // The rate rows have told what the driver cannot make.
        std::unique_ptr<LinePort> port = posix_line_port_on(fd, calls_, path, [](const std::string&) {}, {}, &found);
        active_rows(table_, engine_, *port, system_error_text);
    }

private:
    void device_row(const TtySysfsInfo& info)
    {
        if (info.present) {
            // Since Linux 6.5 a UART's tty hangs off the serial core's own
            // "port" device: the driver is the one the 5 baud row names.
            std::string reason = "driver " + (info.uart_driver.empty() ? info.driver : info.uart_driver);
            if (!info.product.empty())
                reason += ", " + info.product;
            // The product is added only when sysfs gave one, so the reason can be the driver's
            // name alone.
            table_.row("device", Verdict::Ok, reason);
        } else if (device_.rfind("/dev/pts/", 0) == 0) {
            // rfind from position 0 is a test for the prefix. A pseudo-terminal has no hardware
            // driver, so its absence from sysfs is no cause for a warning.
            table_.row("device", Verdict::Ok, "a pseudo-terminal (a simulator or a virtual port): no driver");
        } else {
            table_.row("device", Verdict::Warn, "no driver in sysfs for " + name_);
        }
    }

    int open_row(int fd, int error)
    {
        bool hidden = false;
        // Looked up whether or not the open worked: after a failure it can name the program in the
        // way, after a success it finds one that had the port open already.
        std::vector<PortHolder> holders = port_holders(env_.proc_root, device_, hidden);
        if (fd < 0) {
            // A holder found in /proc comes before the error code because it names the program.
            // Without one, EBUSY still proves that somebody has the port, and `hidden` decides
            // whether the row explains why no name is given.
            if (!holders.empty())
                table_.row("open", Verdict::Fail, "in use by " + holder_names(holders));
            else if (error == EBUSY)
                table_.row("open", Verdict::Fail,
                           hidden ? "in use by another program (not named: its /proc entries are not readable)"
                                  : "in use by another program");
            else if (error == EACCES)
                table_.row("open", Verdict::Fail,
                           "permission denied: add yourself to the device's group (dialout) and log in again");
            else
                table_.row("open", Verdict::Fail, std::strerror(error));
            return -1;
        }
        if (!holders.empty()) {
            // Opened, but another program reads and writes the same line.
            table_.row("open", Verdict::Fail, "also open in " + holder_names(holders) + "; stop it first");
            close(fd);
            return -1;
        }
        table_.row("open", Verdict::Ok, "opened for exclusive use; no other program has it open");
        return fd;
    }

    int held_row(int fd)
    {
        bool hidden = false;
        std::vector<PortHolder> holders = port_holders(env_.proc_root, device_, hidden);
        if (!holders.empty()) {
            table_.row("open", Verdict::Fail,
                       "held by this program, but also open in " + holder_names(holders) + "; stop it first");
            // No close before this return, unlike in open_row: the line port goes on using the
            // descriptor, and -1 only stops the remaining rows.
            return -1;
        }
        table_.row("open", Verdict::Ok, "held by this program for exclusive use; no other program has it open");
        return fd;
    }

    void rate_row(int fd, std::uint32_t baud, bool needed)
    {
        // The rate is set and then read back, since a driver can accept one rate and make another.
        // A reported 0 stands for a rate that could not be read.
        bool set = calls_.set_rate(fd, baud);
        std::uint32_t reported = 0;
        if (!calls_.get_rate(fd, &reported))
            reported = 0;
        ::rate_row(table_, baud, needed, set, reported);
    }

    // Which of the two ways the wake-up byte will be made, and why.
    void wake_up_row(int fd, const TtySysfsInfo& info, bool named)
    {
        TtySerialInfo serial;
        // errno is read only after a failed call; 0 tells classify_device that `serial` was
        // filled.
        int serial_error = calls_.serial_info(fd, &serial) ? 0 : errno;
        DeviceKind kind = classify_device(calls_.is_pseudo_terminal(fd), info, serial_error, serial);
        std::string reason = kind.why;
        // The line port's own decision, on what the driver says here.
        bool set = false;
        std::uint32_t reported = 0;
        // Where the driver is not asked, `set` and `reported` go on to choose_rate as false and 0.
        if (driver_asked(wake_up_baud, kind.device)) {
            set = calls_.set_rate(fd, wake_up_baud);
            if (!calls_.get_rate(fd, &reported))
                reported = 0;
            // Puts the line back to the dialogue rate, so that the trial does not leave it at the
            // wake-up rate for what follows.
            calls_.set_rate(fd, dialogue_baud);
        }
        if (!choose_rate(wake_up_baud, set, reported, kind.device).break_toggling) {
            table_.row("5 baud", Verdict::Ok,
                       reason + (kind.device == SlowRateDevice::PseudoTerminal
                                     ? ": the address byte is written plainly (a pty passes no break)"
                                     : " and the driver makes 5 baud: the address byte is written plainly"));
            return;
        }
        // For a driver that accepts the rate but reads back 9600 the row says "but the driver
        // reports 9600 baud for 5"; one that refuses gets the other text.
        if (kind.device == SlowRateDevice::Uart8250)
            reason += set ? format(", but the driver reports %u baud for 5: break toggling", reported)
                          : ", but the driver refuses 5 baud: break toggling";
        else
            reason += ": break toggling, whatever the driver says of 5 baud";
        // Toggling the break acts on the wire, so this row spares ports the user did not name. On
        // a named port a failure is Fail only for an engine with block_link, which cannot be woken
        // without it, and otherwise a warning.
        if (!named)
            table_.row("5 baud", Verdict::Ok, reason + "; the break line is tried on a named port only");
        else if (calls_.set_break(fd, true) & calls_.set_break(fd, false))
            table_.row("5 baud", Verdict::Ok, reason + "; the break line toggles");
        else
            table_.row("5 baud", engine_ && engine_->block_link ? Verdict::Fail : Verdict::Warn,
                       reason + "; the break line cannot be toggled: no 20V Turbo wake-up");
    }

    // As found before this program changed anything (a setting left by an
    // earlier run is found too), and what the program sets: every open
    // asks for low latency, which some drivers turn into a 1 ms timer.
    void latency_row(int fd, const TtySysfsInfo& info)
    {
        TtySerialInfo found;
        // Must be read before set_low_latency below, or the "as found" half would show this
        // program's own change.
        bool has_flag = calls_.serial_info(fd, &found);
        std::string reason = "as found: ";
        reason += info.latency_timer_ms >= 0 ? format("latency timer %d ms", info.latency_timer_ms)
                                             : std::string("no latency timer in sysfs");
        // Without the serial info there is no flag to set, so the row ends here and the timer is
        // reported without a verdict on its length.
        if (!has_flag) {
            table_.row("latency", Verdict::Ok, reason + ", no low latency flag (no TIOCGSERIAL); set: nothing");
            return;
        }
        reason += found.low_latency ? ", low latency on" : ", low latency off";
        bool low = calls_.set_low_latency(fd);
        reason += low ? "; set: low latency on" : "; set: low latency asked, not taken";
        // Read again because setting the flag may have changed the timer: 16 ms as found can be 1
        // ms now, and the verdict goes by the new value. If the sysfs entry has gone, the earlier
        // value serves.
        TtySysfsInfo now = tty_sysfs_info(env_.sysfs_root, name_);
        int timer = now.present ? now.latency_timer_ms : info.latency_timer_ms;
        if (timer < 0) {
            // A negative timer means sysfs has none, so there is nothing to judge.
            table_.row("latency", Verdict::Ok, reason);
        } else if (timer > 2) {
            // 1 and 2 ms pass, 3 ms and more warn. A timer of 16 ms alone is longer than the 10 ms
            // reply window.
            table_.row("latency", Verdict::Warn,
                       reason + format(", latency timer %d ms, which eats the 10 ms reply window; set 1 ms: "
                                       "echo 1 | sudo tee /sys/bus/usb-serial/devices/%s/latency_timer",
                                       timer, name_.c_str()));
        } else {
            table_.row("latency", Verdict::Ok, reason + format(", latency timer %d ms", timer));
        }
    }

    const CheckEnvironment& env_;
    TtyCalls& calls_;
    const Engine* engine_;
    Table& table_;
    // device_ and name_ are set at the start of passive() and read by its rows; they are empty
    // before that.
    std::string device_;
    std::string name_;
};

} // namespace

int run_check(const CheckOptions& options, const CheckEnvironment& env)
{
    const Engine* engine = engine_by_command(options.engine);
    if (!options.port.empty()) {
        std::string why = not_a_device(options.port);
        // A path already refused is not opened. A failed open is not refused here: it goes on to
        // passive(), whose open row gives the reason.
        int fd = why.empty() ? open_device(options.port) : -1;
        if (fd >= 0 && !isatty(fd)) {
            why = "a character device, but not a terminal, so no serial device";
            close(fd);
        }
        if (!why.empty()) {
            std::fprintf(env.err, "dashvane-cli: %s: %s\n", shown(options.port).c_str(), why.c_str());
            return 4;
        }
        // Saved at once, because making the table and the isatty call below can change errno
        // before passive() needs it.
        int open_error = errno;
        Table table(env.out, options.port, options.json);
        // Wrapped for a reader at a terminal only; redirected output keeps its rows unwrapped.
        if (isatty(fileno(env.out)))
            table.wrap_at(80);
        PortCheck check(env, engine, table);
        fd = check.passive(options.port, true, fd, open_error);
        if (fd >= 0)
            check.active(options.port, fd);
        table.end();
        // An unusable port outranks failed rows: -1 from passive() gives 4 whatever the table
        // counted.
        return fd < 0 ? 4 : table.failed ? 1 : 0;
    }

    PosixLineDevices devices({}, env.sysfs_root);
    std::vector<std::string> entries;
    devices.list_ports(entries);
    if (entries.empty()) {
        std::fprintf(env.err, "dashvane-cli: no serial port found; name one with --port PATH\n");
        return 3;
    }
    int failed = 0;
    for (const std::string& entry : entries) {
        char path[PATH_MAX];
        // An entry without a device path is passed over and gets no table.
        if (!devices.device_path_for(entry.c_str(), path, sizeof path))
            continue;
        Table table(env.out, entry, options.json);
        if (isatty(fileno(env.out)))
            table.wrap_at(80);
        PortCheck check(env, engine, table);
        int fd = open_device(path);
        // `named` is false here, so the wake-up row leaves the break line alone.
        fd = check.passive(path, false, fd, errno);
        // With an engine every port's line is tried: live-data requests
        // and the engine's wake-up only.
        if (fd >= 0 && options.engine)
            check.active(path, fd);
        else if (fd >= 0)
            close(fd);
        table.end();
        // An unusable port does not end the loop or give 4 as a named one does; the ports after it
        // are still checked.
        failed += table.failed;
        if (!options.json)
            std::fputc('\n', env.out);
    }
    every_port_footer(env.out, options.json, options.engine);
    return failed ? 1 : 0;
}

// The table is always JSON here, the `true` standing where run_check passes options.json. The
// passive rows run through the callback on the descriptor it is given, with `held` set so that
// they never close it; the callback's result says whether the port is usable. active() is not
// used, since `port` already exists and is handed over itself.
nlohmann::ordered_json check_held_line(LinePort& port, const std::string& path, unsigned engine_command,
                                       const CheckEnvironment& env)
{
    const Engine* engine = engine_by_command(engine_command);
    Table table(env.out, path, true);
    PortCheck check(env, engine, table);
    return held_port_check(
        table, engine, port,
        [&](std::intptr_t device) { return check.passive(path, true, static_cast<int>(device), 0, true) >= 0; },
        system_error_text);
}

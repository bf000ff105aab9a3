/*
 * Checks whether a serial port and its adapter can carry the ECU dialogue, and prints one table of
 * verdicts per port. run_check either takes the one port the user named or scans the ports it
 * finds. For each it makes a Table and a PortCheck, which share that table: the passive checks ask
 * the driver about the device, the open, the rates and the latency, and only a named port goes on
 * to the active checks, which write to the line. One descriptor runs through both stages, so the
 * active checks need the one passive returned. The failures counted in the table decide the exit
 * status.
 */
#include "check.h"

#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "ecu16v/ecu_query.h"
#include "posix/port_probe_posix.h"
#include "host_calls.h"
#include "posix/posix_devices.h"
#include "shell/shell.h"

namespace {

// Only Fail reaches the exit status; Warn is counted and shown, but a port with nothing worse
// still ends with 0.
enum class Verdict { Ok, Warn, Fail };

const char* verdict_name(Verdict v)
{
    return v == Verdict::Ok ? "ok" : v == Verdict::Warn ? "warn" : "fail";
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text is cut at 511 characters, so callers append strings of unknown length, such as system
// error texts, with + instead of passing them through here.
std::string format(const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Two digits a byte with a space between: 0x55, 0x0a gives "55 0a". With n of 0 the text is empty.
std::string hex_bytes(const std::uint8_t* bytes, std::size_t n)
{
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += format(i ? " %02x" : "%02x", bytes[i]);
    return text;
}

constexpr std::uint32_t dialogue_baud = 7680; // the 16V dialogue, and every open
constexpr std::uint32_t link_baud = 4800;      // the 20V link
// Ten bits at this rate take 2 s, which wake_up_20v_row waits out.
constexpr std::uint32_t wake_up_baud = 5;
constexpr std::uint8_t wake_up_address = 0x10;
constexpr std::uint8_t na_probe = 0x33;
constexpr std::uint8_t sync_byte = 0x55; // the first byte of a 20V ECU's ID response

// The live poll's fifteen requests, in its order.
const EcuCommand live_requests[] = {
    EcuCommand::RevPeriodHigh, EcuCommand::RevPeriodLow, EcuCommand::InjectorPeriodHigh,
    EcuCommand::InjectorPeriodLow, EcuCommand::Advance, EcuCommand::Pressure,
    EcuCommand::AirTemp, EcuCommand::WaterTemp, EcuCommand::Throttle,
    EcuCommand::Volts, EcuCommand::InjectorTiming, EcuCommand::Vae,
    EcuCommand::RamError1, EcuCommand::RamError2, EcuCommand::RamError3,
};
// Written by the echo check; the replies of a 16V ECU to these differ
// from the codes themselves at least once in the pair.
const EcuCommand echo_requests[] = {EcuCommand::RevPeriodHigh, EcuCommand::Volts};

// The rows of one port, with the counts run_check reads once they are all in. Text goes out row by
// row; JSON is gathered and appears only in end(), so end() must follow the last row, exactly
// once.
class Table {
public:
    // With `json` the table is one JSON object on one line, printed at
    // its end: {"port": ..., "rows": [{"check", "verdict", "reason"}, ...],
    // "failed": N, "warned": N}.
    Table(std::FILE* out, const std::string& title, bool json) : out_(out), title_(title), json_(json) {}
    // Printed as it comes, so a slow check shows what ran before it.
    void row(const char* check, Verdict verdict, const std::string& reason)
    {
        if (json_) {
            rows_json_.push_back({{"check", check}, {"verdict", verdict_name(verdict)}, {"reason", reason}});
        } else {
            // The title and column heads come with the first row, so a table without rows prints
            // neither.
            if (!rows_)
                std::fprintf(out_, "%s\n  %-11s %-7s %s\n", title_.c_str(), "check", "verdict", "reason");
            std::fprintf(out_, "  %-11s %-7s %s\n", check, verdict_name(verdict), reason.c_str());
            std::fflush(out_);
        }
        // Counted in both forms of output, since the exit status doesn't depend on how the table
        // is shown.
        ++rows_;
        if (verdict == Verdict::Fail)
            ++failed;
        else if (verdict == Verdict::Warn)
            ++warned;
    }
    void end()
    {
        // An ordered_json keeps the keys in the order written here, and dump() without an indent
        // keeps the object on one line, so a scan gives one line per port.
        if (json_) {
            nlohmann::ordered_json port = {
                {"port", title_}, {"rows", rows_json_}, {"failed", failed}, {"warned", warned}};
            std::fprintf(out_, "%s\n", port.dump().c_str());
        } else if (!failed && !warned) {
            std::fprintf(out_, "  all checks passed\n");
        } else {
            std::fprintf(out_, "  %d failed, %d with a warning\n", failed, warned);
        }
        std::fflush(out_);
    }
    int failed = 0;
    int warned = 0;

private:
    std::FILE* out_;
    std::string title_;
    bool json_;
    nlohmann::ordered_json rows_json_ = nlohmann::ordered_json::array();
    int rows_ = 0;
};

// At most one of is_16v and is_20v is set; turbo_20v comes only together with is_20v.
struct Engine {
    bool is_16v = false;
    bool is_20v = false;
    bool turbo_20v = false;
};

// Any other command leaves all three false. Both rates then count as needed, and the active checks
// stop after the echo row.
Engine engine_of(unsigned command)
{
    Engine e;
    e.is_16v = command == CmdNa16V || command == CmdTurbo16V;
    e.turbo_20v = command == CmdTurbo20V;
    e.is_20v = e.turbo_20v || command == CmdNa20V;
    return e;
}

// The path as a user may have written it, cut where it is too long to show.
std::string shown(const std::string& path)
{
    // A path of 60 characters is shown whole; one of 61 becomes its first 40 and three dots.
    return path.size() > 60 ? path.substr(0, 40) + "..." : path;
}

// Why `path` is no serial device, or empty when it may be one.
std::string not_a_device(const std::string& path)
{
    // PATH_MAX counts the closing null, hence the limit of one less in the message. Tested first,
    // so that an overlong path gets its own words and not those of stat.
    if (path.size() >= PATH_MAX)
        return format("the path is %zu characters long; a path has at most %d", path.size(), PATH_MAX - 1);
    // stat follows links, so a by-id link is judged by the device it points to.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "a directory, not a serial device";
    if (S_ISFIFO(st.st_mode))
        return "a FIFO, not a serial device";
    if (S_ISREG(st.st_mode))
        return "a regular file, not a serial device";
    if (!S_ISCHR(st.st_mode))
        return "not a character device, so no serial device";
    return {};
}

// The sysfs name of a device path: "ttyUSB0" for /dev/ttyUSB0 and for a
// /dev/serial/by-id link to it.
std::string tty_name_of(const std::string& device)
{
    // Only cuts at the last slash and resolves nothing: a link has to go through canonical first,
    // as passive does. A name without a slash comes back whole.
    std::string::size_type slash = device.rfind('/');
    return slash == std::string::npos ? device : device.substr(slash + 1);
}

std::string canonical(const std::string& path)
{
    // realpath writes up to PATH_MAX bytes into a buffer given to it. When it fails, the path is
    // used as it was written.
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// As the programs open it, exclusive use included.
int open_device(const std::string& path)
{
    return open_posix_device(path.c_str());
}

// The checks of one port, in two stages: passive first, then active on the descriptor it returned.
// It keeps references to the environment and the table, so both must outlive it.
class PortCheck {
public:
    PortCheck(const CheckEnvironment& env, const Engine& engine, Table& table)
        : env_(env), calls_(*env.calls), engine_(engine), table_(table)
    {
    }

    // The passive checks on `fd`, opened from `path` (or -1 with errno
    // `open_error`). Returns the descriptor, still open and exclusive, or
    // -1 when the port is not usable; the open row says why.
    int passive(const std::string& path, bool named, int fd, int open_error)
    {
        // Set before any row is made: the open row looks for holders by the resolved path, and the
        // latency row reads sysfs again by the name.
        device_ = canonical(path);
        name_ = tty_name_of(device_);
        TtySysfsInfo info = tty_sysfs_info(env_.sysfs_root, name_);
        device_row(info);
        fd = open_row(fd, open_error);
        if (fd < 0)
            return -1;
        // A rate the chosen engine doesn't use only warns when it is missing: 7680 is needed
        // unless the engine is a 20V, 4800 unless it is a 16V. With no engine chosen both are
        // needed.
        rate_row(fd, dialogue_baud, "rate 7680", !engine_.is_20v);
        rate_row(fd, link_baud, "rate 4800", !engine_.is_16v);
        wake_up_row(fd, named);
        latency_row(fd, info);
        return fd;
    }

    // On the descriptor the passive checks kept open: a simulator ends when
    // the program closes its line.
    void active(const std::string& path, int fd)
    {
        // No LinePort exists yet on this path, and run_check doesn't close the descriptor after
        // active, so it is closed here.
        if (!configure_posix_line(fd)) {
            table_.row("line", Verdict::Fail, "cannot set the line up: " + system_error_text());
            close(fd);
            return;
        }
        // The rate rows have told what the driver cannot make.
        std::unique_ptr<LinePort> port = posix_line_port_on(fd, calls_, path, [](const std::string&) {});
        port->set_baud(dialogue_baud);
        // The echo row comes first because the live poll needs its result to tell an ECU's replies
        // from the adapter's echo.
        bool echoes = echo_row(*port);
        if (engine_.is_16v)
            poll_row(*port, echoes);
        else if (engine_.turbo_20v)
            wake_up_20v_row(*port);
        else if (engine_.is_20v)
            probe_20v_na_row(*port);
    }

private:
    void device_row(const TtySysfsInfo& info)
    {
        // A pseudo-terminal has no driver to name, so it passes; any other device missing from
        // sysfs only warns, and the open row decides whether it is usable.
        if (info.present) {
            std::string reason = "driver " + info.driver;
            if (!info.product.empty())
                reason += ", " + info.product;
            table_.row("device", Verdict::Ok, reason);
        } else if (device_.rfind("/dev/pts/", 0) == 0) {
            table_.row("device", Verdict::Ok, "a pseudo-terminal (a simulator or a virtual port): no driver");
        } else {
            table_.row("device", Verdict::Warn, "no driver in sysfs for " + name_);
        }
    }

    int open_row(int fd, int error)
    {
        bool hidden = false;
        // Looked up whether or not the open succeeded: after a failure the holders give a better
        // reason than errno, and after a success they show that the line is shared.
        std::vector<PortHolder> holders = port_holders(env_.proc_root, device_, hidden);
        if (fd < 0) {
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
            // Closed here because the caller sees only -1 and has nothing left to close.
            close(fd);
            return -1;
        }
        table_.row("open", Verdict::Ok, "opened for exclusive use; no other program has it open");
        return fd;
    }

    void rate_row(int fd, std::uint32_t baud, const char* check, bool needed)
    {
        // Taking a rate isn't proof of making it, so the driver is asked what it runs at. A
        // reported 0 stands for no answer.
        bool set = calls_.set_rate(fd, baud);
        std::uint32_t reported = 0;
        if (!calls_.get_rate(fd, &reported))
            reported = 0;
        Verdict bad = needed ? Verdict::Fail : Verdict::Warn;
        // Four outcomes, tested in this order: refused, taken but not reported, reported close
        // enough, reported too far off. For the last, 9600 reported for 7680 is 1920 * 100 / 7680,
        // or 25.0 % off. The subtraction is done in double, since a reported rate below the wanted
        // one would wrap around in unsigned arithmetic.
        if (!set)
            table_.row(check, bad,
                       reported ? format("driver refuses %u baud (no custom rate); it stays at %u", baud, reported)
                                : format("driver refuses %u baud (no custom rate)", baud));
        else if (!reported)
            table_.row(check, bad, format("driver took %u baud but reports no rate back", baud));
        else if (rate_close_enough(baud, reported))
            table_.row(check, Verdict::Ok, format("driver reports %u baud", reported));
        else
            table_.row(check, bad,
                       format("driver reports %u baud for %u (%.1f %% off): the ECU may not understand it", reported,
                              baud, std::abs(static_cast<double>(reported) - baud) * 100.0 / baud));
    }

    void wake_up_row(int fd, bool named)
    {
        bool set = calls_.set_rate(fd, wake_up_baud);
        std::uint32_t reported = 0;
        // The rate is read back only when the driver took it; otherwise `reported` stays 0 and the
        // refusal is worded without it.
        if (set && calls_.get_rate(fd, &reported) && rate_close_enough(wake_up_baud, reported)) {
            table_.row("5 baud", Verdict::Ok, "driver takes 5 baud");
        } else {
            std::string refusal = set ? format("driver reports %u baud for 5", reported) : "driver refuses 5 baud";
            // A scan doesn't touch the break line of a port the user didn't name, so the fallback
            // stays untried there and the row passes with a note.
            if (!named) {
                table_.row("5 baud", Verdict::Ok, refusal + "; break toggling, the fallback, is tried on a named port only");
            } else if (calls_.set_break(fd, true) & calls_.set_break(fd, false)) {
                table_.row("5 baud", Verdict::Ok, refusal + "; the break line toggles, which the wake-up then uses");
            } else {
                // Only the 20V Turbo check sends a byte at 5 baud, so the lack of both ways fails
                // for that engine and warns for the others.
                table_.row("5 baud", engine_.turbo_20v ? Verdict::Fail : Verdict::Warn,
                           refusal + " and the break line cannot be toggled: no 20V Turbo wake-up");
            }
        }
        // The tries above may leave the port at 5 baud; this puts it back to the dialogue's rate
        // on every path through the row.
        calls_.set_rate(fd, dialogue_baud);
    }

    void latency_row(int fd, const TtySysfsInfo& info)
    {
        bool low = calls_.set_low_latency(fd);
        std::string accepted = low ? "low latency accepted" : "low latency not accepted";
        // Read after asking for low latency, which some drivers turn into
        // a timer of 1 ms.
        TtySysfsInfo now = tty_sysfs_info(env_.sysfs_root, name_);
        // The first reading stands in when the device has gone from sysfs since. A negative value
        // means there is no timer.
        int timer = now.present ? now.latency_timer_ms : info.latency_timer_ms;
        // 1 and 2 ms pass, 3 ms and more warn. With a timer of 16 ms, for example, a reply could
        // be held back longer than the whole 10 ms window.
        if (timer < 0)
            table_.row("latency", Verdict::Ok, "no latency timer in sysfs; " + accepted);
        else if (timer > 2)
            table_.row("latency", Verdict::Warn,
                       format("latency timer %d ms eats the 10 ms reply window; set 1 ms: "
                              "echo 1 | sudo tee /sys/bus/usb-serial/devices/%s/latency_timer; ",
                              timer, name_.c_str()) +
                           accepted);
        else
            table_.row("latency", Verdict::Ok, format("latency timer %d ms; ", timer) + accepted);
    }

    // True when the adapter echoes.
    bool echo_row(LinePort& port)
    {
        // A 20V engine is tested at the rate its link uses; for the others the port stays at the
        // 7680 set by active.
        if (engine_.is_20v)
            port.set_baud(link_baud);
        port.set_read_timeout(100);
        int echoed = 0;
        for (EcuCommand request : echo_requests) {
            std::uint8_t code = static_cast<std::uint8_t>(request);
            // Bytes left from before would otherwise be taken for the echo of this one.
            port.purge_receive();
            if (!port.write_byte(code)) {
                table_.row("echo", Verdict::Fail, "cannot write to the port: " + system_error_text());
                return false;
            }
            std::uint8_t back[2];
            std::size_t got = port.read_bytes(back, 1);
            // Without an echo this byte is the ECU's own reply, or nothing came within 100 ms;
            // either way it isn't counted unless it equals the code.
            if (got == 1 && back[0] == code)
                ++echoed;
            port.read_bytes(back, 1); // the reply after an echo, before the next purge
        }
        // Both must come back: a 16V ECU may answer one request with a byte equal to its code, so
        // a single match proves no echo.
        bool echoes = echoed == 2;
        std::string written = "0x01, 0x0a written";
        if (echoes)
            table_.row("echo", engine_.is_16v ? Verdict::Fail : engine_.is_20v ? Verdict::Ok : Verdict::Warn,
                       "each byte written comes back (" + written + "): " +
                           (engine_.is_16v ? "a K-line adapter; the 16V dialogue reads no echo"
                                           : engine_.is_20v ? "as the 20V link expects"
                                                            : "fine for the 20V link, a fail for the 16V dialogue"));
        else
            table_.row("echo", engine_.is_20v ? Verdict::Warn : Verdict::Ok,
                       "no echo (" + written + ")" +
                           (engine_.is_20v ? ": the 20V link expects one" : ", as the 16V dialogue expects"));
        // Undoes the 4800 set for a 20V engine. The early return after a failed write skips this,
        // but both 20V rows set their own rate before they write.
        port.set_baud(dialogue_baud);
        return echoes;
    }

    // One live poll as the program makes it: purge, request, 10 ms, one
    // byte within 500 ms.
    void poll_row(LinePort& port, bool echoes)
    {
        // With a silent ECU each request costs the 10 ms pause and this wait, so the row takes
        // about 15 * 510 ms, or 7.65 s.
        port.set_read_timeout(500);
        int answered = 0, as_echo = 0, unwritten = 0;
        std::string write_error;
        auto start = std::chrono::steady_clock::now();
        for (EcuCommand request : live_requests) {
            std::uint8_t code = static_cast<std::uint8_t>(request);
            port.purge_receive();
            // The count goes up at each failed write, but the error text is kept from the first
            // one only. The loop goes on, so the row can say how many requests failed.
            if (!port.write_byte(code) && !unwritten++)
                write_error = system_error_text();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::uint8_t reply;
            if (port.read_bytes(&reply, 1) == 1) {
                ++answered;
                // Replies equal to their request are counted apart, as an echoing adapter gives
                // one for each request even with no ECU on the line.
                as_echo += reply == code;
            }
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string figure = format("%d of 15 requests answered in %.2f s", answered, seconds);
        // The order matters: a failed write explains missing replies, so it is told first, and the
        // echo case needs at least one answer, or 0 == 0 would match. With an echoing adapter, 15
        // answers all equal to their codes fail; without an echo, 14 answers warn and 15 pass.
        if (unwritten)
            table_.row("live poll", Verdict::Fail,
                       figure + format("; %d could not be written (", unwritten) + write_error +
                           "): has the port gone?");
        else if (answered == 0)
            table_.row("live poll", Verdict::Fail,
                       figure + ": the ECU is silent, or the adapter does not make 7680 baud whatever the driver reports");
        else if (echoes && as_echo == answered)
            table_.row("live poll", Verdict::Fail, figure + ", each by the echo of its request, not by the ECU");
        else if (answered < 15)
            table_.row("live poll", Verdict::Warn, figure);
        else
            table_.row("live poll", Verdict::Ok, figure);
    }

    void wake_up_20v_row(LinePort& port)
    {
        // Cleared before the address byte goes out, so that older input isn't read as part of the
        // ID response.
        port.purge_receive();
        port.set_baud(wake_up_baud);
        // Taken before the write, so time the write itself spends counts towards the 2 s: 10 bits
        // * 1000 / 5 baud = 2000 ms. A write that already took that long adds no further wait.
        auto start = std::chrono::steady_clock::now();
        bool written = port.write_byte(wake_up_address);
        // A byte written plainly (a driver that makes 5 baud, a pty) is
        // still on the line for its 2 s: the rate stays until it is out.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * 1000 / wake_up_baud));
        // The ID response comes at the link's rate, so the port must change over before anything
        // is read.
        port.set_baud(link_baud);
        if (!written) {
            table_.row("wake-up", Verdict::Fail, "cannot write the address byte 0x10: " + system_error_text());
            return;
        }
        // The echo of the address byte (or the break's zero bytes) first,
        // then the six bytes of the ID response.
        std::uint8_t id[6] = {};
        std::size_t got = 0;
        std::uint8_t b;
        port.set_read_timeout(3000);
        // 0x10 and 0x00 are skipped only until the first byte of the response is kept; later ones
        // are data. From 10 55 00 10 the loop drops the first 10 and keeps 55 00 10. The wait is 3
        // s a byte until then and 500 ms after, and the first timeout ends the loop.
        while (got < 6 && port.read_bytes(&b, 1) == 1) {
            if (got == 0 && (b == wake_up_address || b == 0x00))
                continue;
            id[got++] = b;
            port.set_read_timeout(500);
        }
        // Three cases: fewer than six bytes fail, with those that came shown; six that don't start
        // with the sync byte only warn, since something did answer; six that do pass.
        if (got < 6)
            table_.row("wake-up", Verdict::Fail,
                       got ? format("a short ID response after 0x10 at 5 baud: %zu of 6 bytes (", got) +
                                 hex_bytes(id, got) + ")"
                           : "no ID response after 0x10 at 5 baud");
        else if (id[0] != sync_byte)
            table_.row("wake-up", Verdict::Warn,
                       "ID response " + hex_bytes(id, 6) +
                           format(": not a 20V ECU's? expected sync byte 0x55, actual 0x%02x", id[0]));
        else
            table_.row("wake-up", Verdict::Ok, "ID response " + hex_bytes(id, 6) + ": looks like a 20V ECU");
    }

    void probe_20v_na_row(LinePort& port)
    {
        // Set here and not assumed, as echo_row leaves the port at 7680.
        port.set_baud(link_baud);
        port.raise_dtr();
        port.purge_receive();
        if (!port.write_byte(na_probe)) {
            table_.row("probe", Verdict::Fail, "cannot write the probe byte 0x33: " + system_error_text());
            return;
        }
        std::uint8_t answer[7];
        port.set_read_timeout(2500);
        std::size_t got = port.read_bytes(answer, sizeof answer);
        // The echo is told from the answer itself and not from the echo row. 33 55 01 is shown as
        // "55 01"; a lone 33 gives got 1 and skip 1, which counts as no answer, just as got 0 and
        // skip 0 does.
        std::size_t skip = got > 0 && answer[0] == na_probe ? 1 : 0; // the echo
        if (got <= skip)
            table_.row("probe", Verdict::Fail, "no answer to the probe byte 0x33 at 4800 baud");
        else
            table_.row("probe", Verdict::Ok, "the probe byte 0x33 is answered: " + hex_bytes(answer + skip, got - skip));
    }

    const CheckEnvironment& env_;
    TtyCalls& calls_;
    Engine engine_;
    Table& table_;
    // The path with its links resolved; name_ is its last part. Both are empty until passive sets
    // them.
    std::string device_;
    std::string name_;
};

} // namespace

// Returns 0 when no row failed, 1 when one did, 3 when a scan finds no port, and 4 when the named
// port is unusable.
int run_check(const CheckOptions& options, const CheckEnvironment& env)
{
    Engine engine = engine_of(options.engine);
    if (!options.port.empty()) {
        std::string why = not_a_device(options.port);
        // Opened only when the path passed as a character device; otherwise `why` is already set
        // and the function ends below.
        int fd = why.empty() ? open_device(options.port) : -1;
        // Some character devices are no terminals, /dev/null for one, and this shows only once the
        // device is open.
        if (fd >= 0 && !isatty(fd)) {
            why = "a character device, but not a terminal, so no serial device";
            close(fd);
        }
        if (!why.empty()) {
            std::fprintf(env.err, "dashvane-cli: %s: %s\n", shown(options.port).c_str(), why.c_str());
            return 4;
        }
        // Kept before the table is built, since the calls that follow may change errno. It means
        // something only when fd is -1.
        int open_error = errno;
        Table table(env.out, options.port, options.json);
        PortCheck check(env, engine, table);
        fd = check.passive(options.port, true, fd, open_error);
        // The descriptor passes to active here, so this function doesn't close it afterwards.
        if (fd >= 0)
            check.active(options.port, fd);
        table.end();
        // A port that couldn't be used gives 4, although its open row has counted a failure too.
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
        // An entry with no device path is left out without a table and doesn't count as failed.
        if (!devices.device_path_for(entry.c_str(), path, sizeof path))
            continue;
        Table table(env.out, entry, options.json);
        PortCheck check(env, engine, table);
        int fd = open_device(path);
        fd = check.passive(path, false, fd, errno);
        // A scan ends with the passive checks, so the descriptor they kept open is closed here.
        if (fd >= 0)
            close(fd);
        table.end();
        // A port that can't be opened counts through its failed open row, so a scan returns 1 for
        // it where a named port gives 4.
        failed += table.failed;
        if (!options.json)
            std::fputc('\n', env.out);
    }
    if (!options.json)
        std::fprintf(env.out, "The active checks (echo, live poll, wake-up) run on a port named with --port.\n");
    return failed ? 1 : 0;
}

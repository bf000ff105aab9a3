// dashvane-cli check against a double of the driver calls and a fake
// sysfs: the rate read-back in the driver's words, the driver's name, a
// custom rate refused, the break line, the latency timer. The port itself
// is a real pseudo-terminal, which accepts any rate.
#include <gtest/gtest.h>

#include <cerrno>
#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "check.h"
#include "check_rows.h"
#include "posix/posix_devices.h"

namespace {

namespace fs = std::filesystem;

// Per rate: taken or refused, and what the driver then reports.
struct DriverDouble : TtyCalls {
    // A rate without an entry is reported back as asked.
    std::map<std::uint32_t, std::uint32_t> rounds; // asked -> reported
    bool custom_rates = true;                      // false: 7680 and 5 refused
    bool break_works = true;
    bool pseudo_terminal = false;
    bool has_serial = true;       // TIOCGSERIAL answers
    // Both the state the check finds and the state after set_low_latency, so a second serial_info
    // shows the change.
    bool low_latency_found = false;
    bool takes_low_latency = false;
    std::string latency_timer_file; // set to 1 ms when low latency is taken, as ftdi_sio does
    // The rate the line is at now. A refused rate leaves it alone, which is why one row expects
    // "it stays at 9600".
    std::uint32_t held = 9600;

    bool set_rate(int, std::uint32_t baud) override
    {
        if (!custom_rates && baud != 4800 && baud != 9600)
            return false;
        // Looks with count first, since operator[] alone would insert a 0 for an unlisted rate.
        // With {7680, 7200} a request for 7680 succeeds and get_rate then gives 7200; a request
        // for 4800 gives 4800.
        held = rounds.count(baud) ? rounds[baud] : baud;
        return true;
    }
    bool get_rate(int, std::uint32_t* baud) override
    {
        *baud = held;
        return true;
    }
    bool set_break(int, bool) override { return break_works; }
    bool is_pseudo_terminal(int) override { return pseudo_terminal; }
    bool serial_info(int, TtySerialInfo* info) override
    {
        // Matters when has_serial is false: the caller then finds the errno of a failed ioctl, and
        // one case expects its text, "Inappropriate ioctl for device". It is set before the return
        // so that nothing comes between.
        errno = ENOTTY;
        // The USB cases get this type too, yet their rows must still say "a USB device", so the
        // type alone cannot decide what the port is.
        info->type = 4; // PORT_16550A
        info->low_latency = low_latency_found;
        return has_serial;
    }
    bool set_low_latency(int) override
    {
        // A refusal comes before any change, so flag and timer file stay as found and the row
        // reads "low latency asked, not taken".
        if (!takes_low_latency)
            return false;
        low_latency_found = true;
        // Rewrites the file in the fake sysfs that the check reads, so 16 ms as found becomes 1 ms
        // once low latency is set. The path is empty when the device has no timer.
        if (!latency_timer_file.empty())
            std::ofstream(latency_timer_file) << 1 << "\n";
        return true;
    }
};

// A real pty together with a scratch directory that stands for sysfs and proc. The tree starts
// without a device; adapter or uart adds one for the pty's name, and run then points the check at
// it. The destructor closes both ends and removes the tree, so each case needs its own Fixture.
struct Fixture {
    int master = -1, slave = -1;
    char name[128] = {};
    fs::path root;

    Fixture()
    {
        // The slave stays open for the fixture's whole life: with no slave open, a read on the
        // master would fail on Linux once the check has closed its own descriptor.
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/dashvane-check-XXXXXX";
        root = mkdtemp(dir);
        // An empty proc tree means no other program holds the port; tests that want a holder add
        // one.
        fs::create_directories(root / "proc");
    }
    ~Fixture()
    {
        close(master);
        close(slave);
        fs::remove_all(root);
    }
    // The pty's sysfs entry, as if it were a USB adapter with this driver;
    // the latency timer file, or empty.
    std::string adapter(const std::string& driver, const std::string& product, int latency_timer)
    {
        // The last part of the path alone: /dev/pts/3 gives "3", and the tree uses that as the
        // tty's name.
        std::string tty = fs::path(name).filename().string();
        fs::path usb = root / "devices/usb1/1-1";
        // Nested as sysfs nests it: USB device, interface, port. The driver link hangs on the port
        // while the product name lies two levels up, on the USB device, so the check has to climb
        // to find it.
        fs::path port = usb / "1-1:1.0" / tty;
        fs::create_directories(port);
        fs::create_directories(root / "drivers" / driver);
        fs::create_symlink(root / "drivers" / driver, port / "driver");
        std::ofstream(usb / "product") << product << "\n";
        fs::create_directories(root / "tty" / tty);
        // The tty's entry leads to the port by a link, and following it is what reveals the usb1
        // path above.
        fs::create_symlink(port, root / "tty" / tty / "device");
        // A negative value stands for a driver without a latency timer. The empty string returned
        // goes into latency_timer_file, where it keeps the double from writing a file.
        if (latency_timer < 0)
            return {};
        std::ofstream(port / "latency_timer") << latency_timer << "\n";
        return (port / "latency_timer").string();
    }
    // As a built-in UART: a serial-core port below the 8250 platform device.
    void uart()
    {
        std::string tty = fs::path(name).filename().string();
        fs::path platform = root / "devices/platform/serial8250";
        fs::path port = platform / "serial8250:0/serial8250:0.0";
        fs::create_directories(port);
        fs::create_directories(root / "drivers/port");
        fs::create_directories(root / "drivers/serial8250");
        // The nearest driver link says "port" and the one two levels up says "serial8250". The
        // rows expect serial8250, so a lookup that stopped at the first link would fail these
        // cases.
        fs::create_symlink(root / "drivers/port", port / "driver");
        fs::create_symlink(root / "drivers/serial8250", platform / "driver");
        fs::create_directories(root / "tty" / tty);
        fs::create_symlink(port, root / "tty" / tty / "device");
    }
    // Runs the whole check against the double and the fake trees and gives back its exit code,
    // with everything it printed in out.
    int run(DriverDouble& driver, std::string& out)
    {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* stream = open_memstream(&text, &size);
        CheckEnvironment env;
        env.calls = &driver;
        env.sysfs_root = (root / "tty").string();
        // With the fake proc tree, the descriptors this test process itself has on the pty are not
        // seen as another holder.
        env.proc_root = (root / "proc").string();
        env.out = stream;
        // Errors go to the same stream, so a failed expectation prints them along with the rows.
        env.err = stream;
        int code = run_check(CheckOptions{name, 0}, env);
        // open_memstream settles text and size on a flush or close, so the stream is closed before
        // text is read. The buffer then belongs to the caller, hence the free.
        std::fclose(stream);
        out = text;
        std::free(text);
        return code;
    }
};

TEST(CliCheck, ReportsWhatTheDriverSaysInItsOwnWords)
{
    enum Device { Usb, Uart, Pty };
    // One device and driver per case, and what the check must print for it. The driver name is
    // used for Usb alone; the rest copies into DriverDouble's fields. For example, 7200 reported
    // for 7680 is 480 off, and 480 / 7680 = 6.25 %, printed as 6.2.
    const struct {
        const char* name;
        Device device;
        const char* driver;
        std::map<std::uint32_t, std::uint32_t> rounds;
        bool custom_rates;
        bool break_works;
        bool has_serial;
        bool low_latency_found;
        bool takes_low_latency;
        // In ms; -1 for no timer file in sysfs. At 16 the timer is longer than the 10 ms reply
        // window and the row warns, unless taking low latency brings it to 1.
        int latency_timer;
        // 1 where a row fails. A warning alone leaves it at 0, as the case with the slow latency
        // timer shows.
        int exit_code;
        // Looked for as parts of the output, so a case lists just the rows it is about, and a row
        // may stop before text that varies, such as the path after "sudo tee".
        std::vector<std::string> rows;
    } cases[] = {
        {"a driver that rounds 7680 and says it makes 5 baud",
         Usb,
         "pl2303",
         {{7680, 7200}},
         true,
         true,
         true,
         false,
         false,
         -1,
         1,
         {"  device      ok      driver pl2303, USB-Serial Controller",
          "  rate 7680   fail    driver reports 7200 baud for 7680 (6.2 % off): the ECU may not understand it",
          "  rate 4800   ok      driver reports 4800 baud",
          "  5 baud      ok      a USB device (driver pl2303): break toggling, whatever the driver says of 5 baud; "
          "the break line toggles",
          "  latency     ok      as found: no latency timer in sysfs, low latency off; set: low latency asked, not taken",
          "  echo        ok      no echo (0x01, 0x0a written), as the 16V dialogue expects"}},
        {"ftdi_sio with its 16 ms latency timer, which low latency makes 1 ms",
         Usb,
         "ftdi_sio",
         {},
         true,
         true,
         true,
         false,
         true,
         16,
         0,
         {"  device      ok      driver ftdi_sio, USB-Serial Controller", "  rate 7680   ok      driver reports 7680 baud",
          "  5 baud      ok      a USB device (driver ftdi_sio): break toggling",
          "  latency     ok      as found: latency timer 16 ms, low latency off; set: low latency on, latency timer 1 ms"}},
        {"ftdi_sio left at 1 ms by an earlier run",
         Usb,
         "ftdi_sio",
         {},
         true,
         true,
         true,
         true,
         true,
         1,
         0,
         {"  latency     ok      as found: latency timer 1 ms, low latency on; set: low latency on, latency timer 1 ms"}},
        {"a slow latency timer that low latency does not change",
         Usb,
         "ftdi_sio",
         {},
         true,
         true,
         true,
         false,
         false,
         16,
         0,
         {"  latency     warn    as found: latency timer 16 ms, low latency off; set: low latency asked, not taken, "
          "latency timer 16 ms, which eats the 10 ms reply window; set 1 ms: echo 1 | sudo tee "}},
        {"a driver without custom rates or a break line",
         Usb,
         "ch341",
         {},
         false,
         false,
         false,
         false,
         false,
         1,
         1,
         {"  device      ok      driver ch341, USB-Serial Controller",
          "  rate 7680   fail    driver refuses 7680 baud (no custom rate); it stays at 9600",
          "  rate 4800   ok      driver reports 4800 baud",
          "  5 baud      warn    a USB device (driver ch341): break toggling, whatever the driver says of 5 baud; "
          "the break line cannot be toggled: no 20V Turbo wake-up",
          "  latency     ok      as found: latency timer 1 ms, no low latency flag (no TIOCGSERIAL); set: nothing"}},
        {"an 8250 UART that makes 5 baud",
         Uart,
         "",
         {},
         true,
         true,
         true,
         false,
         true,
         -1,
         0,
         {"  device      ok      driver serial8250",
          "  5 baud      ok      an 8250 UART (driver serial8250) and the driver makes 5 baud: the address byte is "
          "written plainly"}},
        {"an 8250 UART whose divisor cannot reach 5 baud",
         Uart,
         "",
         {{5, 9600}},
         true,
         true,
         true,
         false,
         true,
         -1,
         0,
         {"  5 baud      ok      an 8250 UART (driver serial8250), but the driver reports 9600 baud for 5: break "
          "toggling; the break line toggles"}},
        {"an 8250 whose TIOCGSERIAL fails",
         Uart,
         "",
         {},
         true,
         true,
         false,
         false,
         false,
         -1,
         0,
         {"  5 baud      ok      driver serial8250, but TIOCGSERIAL fails (Inappropriate ioctl for device): break "
          "toggling, whatever the driver says of 5 baud; the break line toggles"}},
        {"a pseudo-terminal",
         Pty,
         "",
         {},
         true,
         false,
         false,
         false,
         false,
         -1,
         0,
         {"  device      ok      a pseudo-terminal (a simulator or a virtual port): no driver",
          "  5 baud      ok      a pseudo-terminal: the address byte is written plainly (a pty passes no break)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New for every case, as a run changes the double's rate and flag and may rewrite the
        // timer file.
        Fixture f;
        DriverDouble driver;
        // The double gets the path of the very file the check reads, which ties taking low latency
        // to the timer shown afterwards.
        if (c.device == Usb)
            driver.latency_timer_file = f.adapter(c.driver, "USB-Serial Controller", c.latency_timer);
        else if (c.device == Uart)
            f.uart();
        // For Pty no device is added to the tree at all; this flag alone tells the check what it
        // has.
        driver.pseudo_terminal = c.device == Pty;
        driver.rounds = c.rounds;
        driver.custom_rates = c.custom_rates;
        driver.break_works = c.break_works;
        driver.has_serial = c.has_serial;
        driver.low_latency_found = c.low_latency_found;
        driver.takes_low_latency = c.takes_low_latency;
        std::string out;
        EXPECT_EQ(f.run(driver, out), c.exit_code) << out;
        for (const std::string& row : c.rows)
            EXPECT_NE(out.find(row), std::string::npos) << "missing: " << row << "\nin:\n" << out;
    }
}

TEST(CliCheck, NamesTheProgramThatHoldsThePortAndOpensNothing)
{
    Fixture f;
    fs::create_directories(f.root / "proc/612/fd");
    // In proc an open file shows as a link from the descriptor's number to its path. The link to
    // the pty's name makes process 612 a holder, and comm below gives the name the row prints.
    fs::create_symlink(f.name, f.root / "proc/612/fd/9");
    std::ofstream(f.root / "proc/612/comm") << "ModemManager\n";
    DriverDouble driver;
    std::string out;
    // Its own exit code, apart from the 1 of a failed row: the check stopped at the open and never
    // judged the line.
    EXPECT_EQ(f.run(driver, out), 4) << out;
    EXPECT_NE(out.find("  open        fail    also open in ModemManager (pid 612); stop it first"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("rate 7680"), std::string::npos) << out;
}

// The workshop's check runs on the line the program holds: the rows on the
// descriptor its port lends, nothing closed, and the line set back as the
// port had it. Another holder is named and nothing is written.
TEST(CliCheck, OnTheHeldLineSaysSoAndPutsTheLineBack)
{
    // The same held line twice, so the two passes differ in nothing but the entry in the fake proc
    // tree.
    for (bool other_holder : {false, true}) {
        SCOPED_TRACE(other_holder ? "also open in another program" : "held by this program alone");
        Fixture f;
        if (other_holder) {
            fs::create_directories(f.root / "proc/612/fd");
            fs::create_symlink(f.name, f.root / "proc/612/fd/9");
            std::ofstream(f.root / "proc/612/comm") << "ModemManager\n";
        }
        DriverDouble driver;
        driver.pseudo_terminal = true;
        int fd = open_posix_device(f.name);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(configure_posix_line(fd));
        std::unique_ptr<LinePort> port = posix_line_port_on(fd, driver, f.name, {});
        // The double starts at 9600, so finding 4800 at the end cannot be its starting value left
        // over.
        port->set_baud(4800);
        CheckEnvironment env;
        env.calls = &driver;
        env.sysfs_root = (f.root / "tty").string();
        env.proc_root = (f.root / "proc").string();

        nlohmann::ordered_json table = check_held_line(*port, f.name, 0, env);

        std::vector<std::string> checks;
        for (const auto& row : table["rows"])
            checks.push_back(row["check"]);
        // Row 1 is the open row in both passes; the comparison of the check names below holds it
        // to that place.
        const nlohmann::ordered_json& open = table["rows"][1];
        if (other_holder) {
            EXPECT_EQ(checks, (std::vector<std::string>{"device", "open"}));
            EXPECT_EQ(open["verdict"], "fail");
            EXPECT_EQ(open["reason"], "held by this program, but also open in ModemManager (pid 612); stop it first");
        } else {
            EXPECT_EQ(checks, (std::vector<std::string>{"device", "open", "rate 7680", "rate 4800", "5 baud",
                                                        "latency", "echo"}));
            EXPECT_EQ(open["verdict"], "ok");
            EXPECT_EQ(open["reason"], "held by this program for exclusive use; no other program has it open");
        }
        EXPECT_EQ(table["port"], f.name);
        // The rows set 7680 and 5 baud, and the echo ran at 7680.
        EXPECT_EQ(driver.held, 4800u);
        // The echo's two requests, then a byte of the port's own: its
        // descriptor is still open. With another holder nothing came first.
        std::vector<std::uint8_t> expected = {0x01, 0x0a, 0x42};
        if (other_holder)
            expected = {0x42};
        // Sent in both passes as an end mark. A byte the check wrote before it would reach the
        // master first and push 0x42 out of its place: after an unwanted 0x01 the second pass
        // would read 0x01 where it expects 0x42.
        ASSERT_TRUE(port->write_byte(0x42));
        std::vector<std::uint8_t> got(expected.size());
        // One read may return fewer bytes than asked, so it goes on until the expected count is
        // there.
        for (std::size_t n = 0; n < got.size();) {
            ssize_t r = read(f.master, got.data() + n, got.size() - n);
            ASSERT_GT(r, 0);
            n += static_cast<std::size_t>(r);
        }
        EXPECT_EQ(got, expected);
    }
}

// A port whose adapter is gone lends nothing: one row says so, and
// nothing is written to it or set on it.
TEST(CliCheck, OnAHeldLineWhoseAdapterIsLost)
{
    // Counts every call made on it, and its write and read report failure. A count of 0 at the end
    // shows the check left the port alone.
    struct LostPort : LinePort {
        int calls = 0;
        void set_baud(std::uint32_t) override { ++calls; }
        void raise_dtr() override { ++calls; }
        void set_read_timeout(std::uint32_t) override { ++calls; }
        void purge_receive() override { ++calls; }
        bool write_byte(std::uint8_t) override { return ++calls, false; }
        std::size_t read_bytes(std::uint8_t*, std::size_t) override { return ++calls, 0; }
    } port;
    CheckEnvironment env;
    nlohmann::ordered_json table = check_held_line(port, "/dev/ttyUSB0", 0, env);
    // An ASSERT, because the lines below index the first row.
    ASSERT_EQ(table["rows"].size(), 1u) << table.dump();
    EXPECT_EQ(table["rows"][0]["check"], "open");
    EXPECT_EQ(table["rows"][0]["verdict"], "fail");
    EXPECT_EQ(table["failed"], 1);
    EXPECT_EQ(port.calls, 0);
}

} // namespace

// On a console the rows keep within 80 columns, the reason going on under
// itself; the table's last line says in plain words what the line gave.
TEST(CliCheck, WrapsItsRowsForAConsole)
{
    // A temporary file is no console, so the width has to be given by hand with wrap_at, before
    // the first row is printed.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // The columns before the reason take 22 characters, which leaves 58 of the 80. "0 of 15
    // requests answered in 7.67 s: the ECU is silent, or" is exactly 58 long, so the first line is
    // full to the last column and the next word starts a new one.
    const std::string reason = "0 of 15 requests answered in 7.67 s: the ECU is silent, or the adapter does not make "
                               "7680 baud whatever the driver reports";
    Table table(out, "COM3", false);
    table.wrap_at(80);
    table.row("live poll", Verdict::Fail, reason);
    // Set before end, which prints it below the line of counts.
    table.outcome = "no ECU answered on COM3: is the ignition on?";
    table.end();
    // Back to the start, which C also requires between writing a stream and reading it.
    std::rewind(out);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out))
        text += buffer;
    std::fclose(out);
    EXPECT_EQ(text, "COM3\n"
                    "  check       verdict reason\n"
                    "  live poll   fail    0 of 15 requests answered in 7.67 s: the ECU is silent, or\n"
                    "                      the adapter does not make 7680 baud whatever the driver\n"
                    "                      reports\n"
                    "  1 failed, 0 with a warning\n"
                    "no ECU answered on COM3: is the ignition on?\n");
}

// dashvane-cli check against a double of the driver calls and a fake
// sysfs: the rate read-back in the driver's words, the driver's name, a
// custom rate refused, the break line, the latency timer. The port itself
// is a real pseudo-terminal, which accepts any rate.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "check.h"

namespace {

namespace fs = std::filesystem;

// Per rate: taken or refused, and what the driver then reports.
struct DriverDouble : TtyCalls {
    // A rate missing here is reported back just as asked. With {7680, 7200} the request for 7680
    // still succeeds, and only the read-back shows 7200.
    std::map<std::uint32_t, std::uint32_t> rounds; // asked -> reported
    bool custom_rates = true;                      // false: 7680 and 5 refused
    bool break_works = true;
    bool low_latency = false;
    // Last accepted rate and the answer of every get_rate. A refused request leaves it alone,
    // hence "it stays at 9600" in the case without custom rates.
    std::uint32_t held = 9600;

    bool set_rate(int, std::uint32_t baud) override
    {
        if (!custom_rates && baud != 4800 && baud != 9600)
            return false;
        // The count comes first because operator[] would insert a missing rate with the value 0
        // and report 0 baud.
        held = rounds.count(baud) ? rounds[baud] : baud;
        return true;
    }
    bool get_rate(int, std::uint32_t* baud) override
    {
        *baud = held;
        return true;
    }
    bool set_break(int, bool) override { return break_works; }
    bool has_modem_lines(int) override { return true; }
    bool set_low_latency(int) override { return low_latency; }
    void drain(int) override {}
    // The clock stands still and sleeps return at once, so the waits made through these calls cost
    // no test time. Code that loops until now_us moves on would not end with this double.
    std::int64_t now_us() override { return 0; }
    void sleep_until_us(std::int64_t) override {}
};

// One pseudo-terminal and one temporary tree that holds both the sysfs and the proc entries.
// Nothing here writes to the master end, so no byte comes back to the port, which gives the "no
// echo" row. A test calls adapter, if it needs one, before run.
struct Fixture {
    int master = -1, slave = -1;
    char name[128] = {};
    fs::path root;

    Fixture()
    {
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/dashvane-check-XXXXXX";
        root = mkdtemp(dir);
        fs::create_directories(root / "proc");
    }
    ~Fixture()
    {
        close(master);
        close(slave);
        fs::remove_all(root);
    }
    // The pty's sysfs entry, as if it were a USB adapter with this driver.
    void adapter(const std::string& driver, const std::string& product, int latency_timer)
    {
        // For a slave at /dev/pts/7 this is "7", and the entry becomes tty/7 under the root.
        std::string tty = fs::path(name).filename().string();
        // The product file belongs to the USB device, two levels above the port's own directory,
        // so the product name has to be found by climbing from the port.
        fs::path usb = root / "devices/usb1/1-1";
        fs::path port = usb / "1-1:1.0" / tty;
        fs::create_directories(port);
        fs::create_directories(root / "drivers" / driver);
        // The driver's name appears nowhere but in the last component of this link's target.
        fs::create_symlink(root / "drivers" / driver, port / "driver");
        std::ofstream(usb / "product") << product << "\n";
        // A negative value leaves the file out, which is the "no latency timer in sysfs" case.
        if (latency_timer >= 0)
            std::ofstream(port / "latency_timer") << latency_timer << "\n";
        fs::create_directories(root / "tty" / tty);
        fs::create_symlink(port, root / "tty" / tty / "device");
    }
    int run(DriverDouble& driver, std::string& out)
    {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* stream = open_memstream(&text, &size);
        CheckEnvironment env;
        env.calls = &driver;
        env.sysfs_root = (root / "tty").string();
        env.proc_root = (root / "proc").string();
        env.out = stream;
        // Errors share the stream with the rows, so a test can look for either in one string.
        env.err = stream;
        int code = run_check(CheckOptions{name, 0}, env);
        // The memory stream sets text and size only on a flush or close, so the close must come
        // before the copy. The buffer is malloc's and is freed by hand.
        std::fclose(stream);
        out = text;
        std::free(text);
        return code;
    }
};

TEST(CliCheck, ReportsWhatTheDriverSaysInItsOwnWords)
{
    // Rows are searched for as substrings, so one may stop early, as the slow latency row does
    // after "set 1 ms: ". A fail row goes with exit code 1, while the warn in the second case
    // leaves it 0. For 7200 in place of 7680 the error is 480 / 7680 = 6.25 %, printed as 6.2.
    const struct {
        const char* name;
        const char* driver;
        std::map<std::uint32_t, std::uint32_t> rounds;
        bool custom_rates;
        bool break_works;
        int latency_timer;
        int exit_code;
        std::vector<std::string> rows;
    } cases[] = {
        {"a driver that rounds 7680 and refuses 5 baud",
         "pl2303",
         {{7680, 7200}, {5, 9600}},
         true,
         true,
         -1,
         1,
         {"  device      ok      driver pl2303, USB-Serial Controller",
          "  rate 7680   fail    driver reports 7200 baud for 7680 (6.2 % off): the ECU may not understand it",
          "  rate 4800   ok      driver reports 4800 baud",
          "  5 baud      ok      driver reports 9600 baud for 5; the break line toggles, which the wake-up then uses",
          "  latency     ok      no latency timer in sysfs; low latency not accepted",
          "  echo        ok      no echo (0x01, 0x0a written), as the 16V dialogue expects"}},
        {"a driver that makes every rate, with a slow latency timer",
         "ftdi_sio",
         {},
         true,
         true,
         16,
         0,
         {"  device      ok      driver ftdi_sio, USB-Serial Controller", "  rate 7680   ok      driver reports 7680 baud",
          "  5 baud      ok      driver takes 5 baud",
          "  latency     warn    latency timer 16 ms eats the 10 ms reply window; set 1 ms: "}},
        {"a driver without custom rates or a break line",
         "ch341",
         {},
         false,
         false,
         1,
         1,
         {"  device      ok      driver ch341, USB-Serial Controller",
          "  rate 7680   fail    driver refuses 7680 baud (no custom rate); it stays at 9600",
          "  rate 4800   ok      driver reports 4800 baud",
          "  5 baud      warn    driver refuses 5 baud and the break line cannot be toggled: no 20V Turbo wake-up",
          "  latency     ok      latency timer 1 ms; low latency not accepted"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so no driver link or latency file is left from the one before.
        Fixture f;
        f.adapter(c.driver, "USB-Serial Controller", c.latency_timer);
        DriverDouble driver;
        driver.rounds = c.rounds;
        driver.custom_rates = c.custom_rates;
        driver.break_works = c.break_works;
        std::string out;
        EXPECT_EQ(f.run(driver, out), c.exit_code) << out;
        for (const std::string& row : c.rows)
            EXPECT_NE(out.find(row), std::string::npos) << "missing: " << row << "\nin:\n" << out;
    }
}

// The pid, its fd link and its comm file exist only in the fake proc tree; the link points at the
// real slave name, which is what ties the process to the port. The missing rate row shows that the
// check ended before it tried any rate.
TEST(CliCheck, NamesTheProgramThatHoldsThePortAndOpensNothing)
{
    Fixture f;
    fs::create_directories(f.root / "proc/612/fd");
    fs::create_symlink(f.name, f.root / "proc/612/fd/9");
    std::ofstream(f.root / "proc/612/comm") << "ModemManager\n";
    DriverDouble driver;
    std::string out;
    EXPECT_EQ(f.run(driver, out), 4) << out;
    EXPECT_NE(out.find("  open        fail    also open in ModemManager (pid 612); stop it first"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("rate 7680"), std::string::npos) << out;
}

} // namespace

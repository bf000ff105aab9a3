// dashvane-cli: the engine monitor without a display, for a laptop or a
// small board in the car, and for scripts.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "cli_window_host.h"
#include "command_line.h"
#include "dashvane_version.h"
#include "identification.h"
#include "kept_log.h"
#include "log_plot.h"
#include "output_file.h"
#include "plot_command.h"
#include "readout_output.h"
#include "datalog/csv_log.h"
#include "host_calls.h"
#include "line_status.h"
#include "ecu16v/live_data.h"
#include "posix/file_sync_posix.h"
#include "posix/posix_devices.h"
#include "serial/serial_line.h"
#include "shell/shell.h"
#include "stop_handle.h"

namespace {

enum ExitCode {
    ExitOk = 0,
    ExitFailed = 1,  // the command could not do its work (log file, PNG)
    ExitUsage = 2,   // a bad option or command
    ExitNoPort = 3,  // no serial port at all
    ExitPortOpen = 4 // the port could not be opened
};

const char* usage =
    "Usage: dashvane-cli [--port PATH] [--engine ENGINE] [--yes] [--json] COMMAND\n"
    "\n"
    "The engine monitor without a display. Without --port the first serial\n"
    "device present is used, as the desktop program does at start-up.\n"
    "\n"
    "  --port PATH      the serial device (a USB adapter, the simulator's pty)\n"
    "  --engine ENGINE  16v-na, 16v-turbo, 20v-na or 20v-turbo; chosen first, as\n"
    "                   from the Engine menu (a 20V engine runs its start-up)\n"
    "  --yes            answer yes to every question instead of asking\n"
    "  --json           the readouts as one JSON object on stdout\n"
    "  --help           this text\n"
    "  --version        the program's name and version\n"
    "\n"
    "Commands:\n"
    "  log [--seconds N] [--output PATH] [--force] [--time] [--snapshot FILE.png]\n"
    "                          poll every 500 ms and write the log (default\n"
    "                          \"engine details.csv\" in the current directory), N\n"
    "                          seconds or until Ctrl-C; then the dashboard as PNG if\n"
    "                          asked. An existing log is replaced only with --force;\n"
    "                          --time adds a first column time_s (seconds since\n"
    "                          logging began)\n"
    "  plot LOG.csv [-o OUT.png|OUT.svg] [--width W --height H]\n"
    "                          a picture of a logged drive (default LOG.png); opens\n"
    "                          no port\n"
    "  snapshot FILE.png [--ticks N]\n"
    "                          the dashboard after N ticks (default 4) as PNG\n"
    "  ram, eeprom, ages, immobiliser\n"
    "                          the 16V error memories, error life counts and\n"
    "                          immobiliser bytes, on stdout\n"
    "  clear                   clear the 16V error memory (asks first)\n"
    "  fuel-pump, injector-sequence, power-module-1, vae, overboost,\n"
    "  power-module-2, injector-1, injector-2, injector-3, injector-4\n"
    "                          the actuator tests (each asks first)\n"
    "  rev-counter             the rev counter test (asks first)\n"
    "  check                   try the cable before driving: one table per port,\n"
    "                          a row per check with ok, warn or fail and the\n"
    "                          figure: device and driver, exclusive use (who else\n"
    "                          holds the port), the rates 7680, 4800 and 5 baud as\n"
    "                          the driver reports them, the USB latency timer. On\n"
    "                          the port named with --port also the echo, and with\n"
    "                          --engine a live poll (16V) or the wake-up (20V);\n"
    "                          it writes live-data requests only. Without --port\n"
    "                          every port listed is checked. Exit 0 when no check\n"
    "                          failed, 1 when one did\n"
    "\n"
    "Message boxes are printed on stderr with their captions, the readouts' on\n"
    "stdout; a readout the ECU never answered exits 1. With --engine 20v-turbo the\n"
    "identification the start-up read is printed on stdout.\n"
    "Exit codes: 0 done, 1 the command failed, 2 bad usage, 3 no serial port,\n"
    "4 the port cannot be opened, 130 stopped by Ctrl-C (143 by SIGTERM); Ctrl-C\n"
    "is the normal end of log, which then exits 0.\n";

struct Name {
    const char* name;
    unsigned command;
};

// Commands that are one menu command each. `log` and `snapshot` are the
// program's own.
const Name one_shot_commands[] = {
    {"ram", CmdRam},
    {"eeprom", CmdEeprom},
    {"ages", CmdErrorAge},
    {"immobiliser", CmdImmobiliser},
    {"clear", CmdClearErrors},
    {"fuel-pump", CmdFuelPump},
    {"injector-sequence", CmdInjectorSequence},
    {"power-module-1", CmdPowerModule1},
    {"vae", CmdVae},
    {"overboost", CmdOverboost},
    {"power-module-2", CmdPowerModule2},
    {"rev-counter", CmdRevCounter},
    {"injector-1", CmdInjector1},
    {"injector-2", CmdInjector2},
    {"injector-3", CmdInjector3},
    {"injector-4", CmdInjector4},
};

template <std::size_t N>
const Name* find_name(const Name (&table)[N], const std::string& name)
{
    for (const Name& n : table)
        if (name == n.name)
            return &n;
    return nullptr;
}

// Bytes the ECU sent, for the status line's silence warning. Static, as
// the line that counts them lives until the process ends.
unsigned long bytes_received = 0;

// The POSIX devices, watched: what was listed, what failed to open.
class CliDevices : public LineDevices {
public:
    // With a named port only that one is offered: an empty sysfs root
    // lists no present device.
    explicit CliDevices(const std::string& port)
        : devices_(port.empty() ? std::vector<std::string>{} : std::vector<std::string>{port},
                   port.empty() ? std::string("/sys/class/tty") : std::string())
    {
        devices_.set_notice([](const std::string& text) { std::fprintf(stderr, "dashvane-cli: %s\n", text.c_str()); });
    }

    void set_port_options(const PortOptions& options) { devices_.set_port_options(options); }

    PortListing list_ports(std::vector<std::string>& names) override
    {
        PortListing listing = devices_.list_ports(names);
        listed += names.size();
        return listing;
    }
    bool device_path_for(const char* entry, char* path, std::size_t size) override
    {
        return devices_.device_path_for(entry, path, size);
    }
    std::unique_ptr<LinePort> open(const char* device_path, std::uint32_t baud) override
    {
        opened_path = device_path;
        std::unique_ptr<LinePort> port = devices_.open(device_path, baud);
        if (!port) {
            open_error = system_error_text();
            return nullptr;
        }
        open_error.clear();
        return std::make_unique<ReadWatchingPort>(std::move(port),
                                                  [](std::size_t, std::size_t got) { bytes_received += got; });
    }

    std::size_t listed = 0;
    std::string opened_path;
    std::string open_error;

private:
    PosixLineDevices devices_;
};

struct Options {
    std::string port;
    unsigned engine = 0; // its menu command
    bool yes = false;
    bool json = false;
    std::string command;
    std::string output; // log --output, plot -o
    bool force = false; // log
    bool time = false;  // log
    PlotRequest plot;
    std::string file;   // snapshot, and log --snapshot
    long seconds = 0;   // log: 0 until interrupted
    long ticks = 4;     // snapshot
};

int usage_error(const std::string& reason)
{
    std::fprintf(stderr, "dashvane-cli: %s (see --help)\n", reason.c_str());
    return ExitUsage;
}

bool parse_count(const std::string& text, long limit, long& out)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    out = std::strtol(text.c_str(), nullptr, 10);
    return out > 0 && out <= limit;
}

// Fills `o`; returns -1 when the program is to go on, else its exit code.
int parse(int argc, char** argv, Options& o)
{
    std::vector<std::string> words;
    bool have_seconds = false, have_ticks = false, have_snapshot = false;
    bool have_output = false, have_size = false;
    // -o is --output by another name, so "-o a --output b" is the option twice
    std::vector<std::string> spelled(argv, argv + argc);
    for (std::string& word : spelled)
        if (word == "-o" || word.rfind("-o=", 0) == 0)
            word = "--output" + word.substr(2);
    std::vector<char*> canonical;
    for (std::string& word : spelled)
        canonical.push_back(word.data());
    if (const char* twice = repeated_option(argc, canonical.data(), {"--port", "--engine", "--seconds", "--ticks",
                                                                     "--snapshot", "--output", "--width", "--height"}))
        return usage_error(std::string(twice) + " given twice");
    for (int i = 1; i < argc;) {
        std::string value;
        bool missing = false;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return ExitOk;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("dashvane-cli %s\n", DASHVANE_VERSION);
            return ExitOk;
        } else if (take_option(argc, argv, i, "--port", value, missing)) {
            if (missing)
                return usage_error("--port needs a device path");
            o.port = absolute_path(value);
            std::string problem = port_path_problem(o.port);
            if (!problem.empty()) {
                std::fprintf(stderr, "dashvane-cli: cannot open the port: %s\n", problem.c_str());
                return ExitPortOpen;
            }
        } else if (take_option(argc, argv, i, "--engine", value, missing)) {
            o.engine = engine_command(value);
            if (!o.engine)
                return usage_error(std::string("--engine is one of ") + engine_names + ", not '" + value + "'");
        } else if (take_option(argc, argv, i, "--seconds", value, missing)) {
            if (!parse_count(value, 31 * 24 * 3600L, o.seconds))
                return usage_error("--seconds needs a whole number of seconds above 0");
            have_seconds = true;
        } else if (take_option(argc, argv, i, "--ticks", value, missing)) {
            if (!parse_count(value, 1000000L, o.ticks))
                return usage_error("--ticks needs a whole number above 0");
            have_ticks = true;
        } else if (take_option(argc, argv, i, "--snapshot", value, missing)) {
            if (missing)
                return usage_error("--snapshot needs the PNG file to write");
            o.file = value;
            have_snapshot = true;
        } else if (take_option(argc, argv, i, "--output", value, missing) ||
                   take_option(argc, argv, i, "-o", value, missing)) {
            if (missing)
                return usage_error("--output needs a file");
            o.output = value;
            have_output = true;
        } else if (take_option(argc, argv, i, "--width", value, missing)) {
            long w = 0;
            if (!parse_count(value, plot_max_side, w) || w < plot_min_width)
                return usage_error("--width needs a whole number of pixels from " + std::to_string(plot_min_width) +
                                   " to " + std::to_string(plot_max_side));
            o.plot.width = static_cast<int>(w);
            have_size = true;
        } else if (take_option(argc, argv, i, "--height", value, missing)) {
            long h = 0;
            if (!parse_count(value, plot_max_side, h) || h < plot_min_height)
                return usage_error("--height needs a whole number of pixels from " + std::to_string(plot_min_height) +
                                   " to " + std::to_string(plot_max_side));
            o.plot.height = static_cast<int>(h);
            have_size = true;
        } else if (std::strcmp(argv[i], "--yes") == 0) {
            o.yes = true;
            ++i;
        } else if (std::strcmp(argv[i], "--json") == 0) {
            o.json = true;
            ++i;
        } else if (std::strcmp(argv[i], "--force") == 0) {
            o.force = true;
            ++i;
        } else if (std::strcmp(argv[i], "--time") == 0) {
            o.time = true;
            ++i;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return usage_error(std::string("unknown option '") + argv[i] + "'");
        } else {
            words.push_back(argv[i++]);
        }
    }
    if (words.empty())
        return usage_error("no command given");
    o.command = words[0];
    bool known = o.command == "log" || o.command == "snapshot" || o.command == "check" || o.command == "plot" ||
                 find_name(one_shot_commands, o.command);
    if (!known)
        return usage_error("unknown command '" + o.command + "'");
    if (o.command == "snapshot") {
        if (words.size() < 2)
            return usage_error("snapshot needs the PNG file to write");
        o.file = words[1];
    }
    if (o.command == "plot") {
        if (words.size() < 2)
            return usage_error("plot needs the log file to draw");
        o.plot.log = words[1];
        o.plot.output = o.output;
        if (!o.port.empty() || o.engine)
            return usage_error("plot opens no port: --port and --engine do not go with it");
    }
    bool takes_file = o.command == "snapshot" || o.command == "plot";
    if (words.size() > (takes_file ? 2u : 1u))
        return usage_error("unexpected argument '" + words.back() + "'");
    if (have_seconds && o.command != "log")
        return usage_error("--seconds goes with log");
    if (have_snapshot && o.command != "log")
        return usage_error("--snapshot goes with log");
    if (have_ticks && o.command != "snapshot")
        return usage_error("--ticks goes with snapshot");
    if (have_output && o.command != "log" && o.command != "plot")
        return usage_error("--output goes with log and plot");
    if ((o.force || o.time) && o.command != "log")
        return usage_error(std::string(o.force ? "--force" : "--time") + " goes with log");
    if (have_size && o.command != "plot")
        return usage_error("--width and --height go with plot");
    if (o.json && !find_readout(o.command))
        return usage_error("--json goes with ram, eeprom, ages and immobiliser");
    if (o.command == "log" && o.output.empty())
        o.output = default_log_file_name;
    if (o.command == "log" && !o.engine)
        return usage_error("log needs --engine");
    return -1;
}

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

int run(const Options& o)
{
    CliDevices devices(o.port);
    LineStatus line_status;
    devices.set_port_options({&line_status, true});
    line_devices = &devices;
    KeptLogSync file_sync;
    log_file_sync = &file_sync;
    CliWindowHost host(o.yes);
    host.tell_line_changes(line_status);

    on_create(host);
    if (host.quit_posted()) {
        if (devices.listed == 0) {
            std::fprintf(stderr, "dashvane-cli: no serial port found; name one with --port PATH\n");
            return ExitNoPort;
        }
        if (!devices.open_error.empty()) {
            std::fprintf(stderr, "dashvane-cli: cannot open %s: %s\n", devices.opened_path.c_str(),
                         devices.open_error.c_str());
            return ExitPortOpen;
        }
        std::fprintf(stderr, "dashvane-cli: the program ended during start-up\n");
        return ExitFailed;
    }
    // A log without a snapshot shows the dashboard to nobody: not drawing
    // it is most of what the poll costs here besides the line.
    host.canvas().set_blind(o.command == "log" && o.file.empty());
    // The window is shown: its first paint.
    host.repaint_now();

    if (o.command == "log") {
        std::string error;
        if (!file_sync.claim(o.output, o.force, error)) {
            std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
            host.send_command(CmdExit);
            line_devices = nullptr;
            return ExitFailed;
        }
        log_file_name = o.output.c_str();
    }

    bool is_16v = o.engine == CmdNa16V || o.engine == CmdTurbo16V;
    if (o.engine)
        host.send_command(o.engine);

    nlohmann::ordered_json json_object = nlohmann::ordered_json::object();
    if (o.engine == CmdTurbo20V && !host.quit_posted()) {
        if (o.json)
            json_object["identification"] = identification_json();
        else
            std::fputs(identification_text().c_str(), stdout);
        std::fflush(stdout);
    }

    int code = ExitOk;
    if (stop_signal()) {
        // Stopped in the start-up: the command is not begun, so a log
        // does not replace the last one with a header.
    } else if (o.command == "log") {
        if (o.time)
            start_time_column();
        skip_rows_of_broken_polls(line_status);
        host.send_command(CmdLoggingOn);
        if (!host.checked(CmdLoggingOn)) {
            std::fprintf(stderr, "dashvane-cli: cannot write %s\n", o.output.c_str());
            code = ExitFailed;
        } else {
            long ticks = 0;
            unsigned long seen = bytes_received;
            host.run_ticks(0, o.seconds * 1000, [&] {
                ++ticks;
                bool silent = is_16v && bytes_received == seen;
                seen = bytes_received;
                char lost[64] = "";
                int at = log_rows_lost ? std::snprintf(lost, sizeof lost, "  lost %ld", log_rows_lost) : 0;
                if (polls_skipped())
                    std::snprintf(lost + at, sizeof lost - static_cast<std::size_t>(at), "  skipped %ld", polls_skipped());
                char line[192];
                std::snprintf(line, sizeof line, "ticks %ld  rows %ld%s  revs %.0f rpm%s", ticks, log_rows_written,
                              lost, static_cast<double>(engine_readings.revs),
                              line_status.lost() ? "  adapter lost"
                              : silent           ? "  WARNING: no reply from the ECU"
                                                 : "");
                host.status(line);
            });
            host.end_status();
            host.send_command(CmdLoggingOff);
            std::string path = absolute_path(log_file_name);
            // Counted as written: the output is never read back (a FIFO, a device).
            std::printf("wrote %ld rows to %s\n", log_rows_written, path.c_str());
            if (polls_skipped())
                std::printf("skipped %ld polls during which the adapter was lost or came back: no row for them\n",
                            polls_skipped());
            if (log_rows_lost) {
                std::fprintf(stderr, "dashvane-cli: lost %ld rows that could not be written: %s\n", log_rows_lost,
                             file_sync.write_error().c_str());
                code = ExitFailed;
            }
            if (!o.file.empty() && write_snapshot(host, o.file) != ExitOk)
                code = ExitFailed;
        }
    } else if (o.command == "snapshot") {
        host.run_ticks(o.ticks);
        code = write_snapshot(host, o.file);
    } else if (const Readout* readout = find_readout(o.command)) {
        code = run_readout(host, *readout, o.json, json_object, bytes_received);
    } else {
        host.send_command(find_name(one_shot_commands, o.command)->command);
    }

    if (!host.quit_posted())
        host.send_command(CmdExit);
    line_devices = nullptr;
    log_file_sync = nullptr;
    if (stop_signal() && o.command != "log")
        return 128 + stop_signal();
    return code != ExitOk ? code : host.exit_code();
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    int code = parse(argc, argv, options);
    if (code >= 0)
        return code;
    if (options.command == "plot")
        return run_plot(options.plot);
    // Refused before the port opens, not after an hour of logging.
    for (const std::string& file : {options.file, options.command == "log" ? options.output : std::string()})
        if (!file.empty() && !may_replace(file, error)) {
            std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
            return ExitFailed;
        }

    // Ctrl-C ends the check at once: it leaves no file to finish.
    if (options.command == "check")
        return run_check(CheckOptions{options.port, options.engine}, CheckEnvironment{});

    if (!install_stop_signals()) {
        std::fprintf(stderr, "dashvane-cli: cannot set up Ctrl-C: %s\n", std::strerror(errno));
        return ExitFailed;
    }

    return run(options);
}

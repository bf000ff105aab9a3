// dashvane-ecusim: a simulated ECU on a pseudo-terminal.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "dashvane_version.h"
#include "sim/adapter.h"
#include "sim/drive_cycle.h"
#include "sim/ecu20v_model.h"
#include "sim/engines.h"
#include "sim/replay_file.h"
#include "sim/faults.h"
#include "sim/peer_link.h"
#include "sim/pty_posix.h"

namespace {

volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal)
{
    stop_signal = signal;
}

// `text` in lines within 80 columns, the second and later after `indent`
// spaces (the first goes where the caller is).
std::string wrapped(const std::string& text, std::size_t indent)
{
    std::string out, line;
    std::size_t column = indent;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find_first_of(" \n", from);
        std::string word = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        from = end == std::string::npos ? text.size() : end + 1;
        if (word.empty())
            continue;
        if (!line.empty() && column + line.size() + 1 + word.size() > 80) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line + "\n";
}

void print_help(std::FILE* out)
{
    std::fprintf(out,
                 "Usage: dashvane-ecusim [OPTION]...\n"
                 "A simulated ECU on a pseudo-terminal. Once it listens it prints one line\n"
                 "\"ready DEVICE\" (the pty to open as the serial port) and runs until it is\n"
                 "stopped (SIGINT, SIGTERM) or the program on the line closes it.\n"
                 "\n"
                 "  --engine NAME        the ECU to simulate (default 16v):\n");
    for (std::size_t i = 0; i < sim::engine_model_count; ++i) {
        const sim::EngineModel& m = sim::engine_models[i];
        std::string names = m.name;
        if (const char* other = sim::other_engine_name(m))
            names = names + ", " + other;
        std::fprintf(out, "      %-16s %s", names.c_str(), wrapped(m.description, 23).c_str());
        std::fprintf(out, "%23s%s", "", wrapped(std::string("scenarios: ") + m.scenarios, 25).c_str());
    }
    std::fprintf(out,
                 "  --scenario NAME      what the engine does (default: the engine's first); the\n"
                 "                       16V drive is ten minutes on the road, its figures general\n"
                 "                       engine knowledge, not measurements of this engine\n"
                 "  --speed N            16v, 16v-turbo: run the scenario's clock N times as fast\n"
                 "                       (0.1 to 100; a 10-minute drive in 150 s at 4); the line\n"
                 "                       and its timing stay real\n"
                 "  --start S            16v, 16v-turbo: begin S seconds into the scenario\n"
                 "  --ambient C          16v, 16v-turbo drive: the air's temperature, which the\n"
                 "                       cold engine starts from (-40 to 50, default 15)\n"
                 "  --drive-event NAME   16v, 16v-turbo drive: a fault event; may be given more\n"
                 "                       than once:\n"
                 "%s"
                 "  --fault NAME[=VALUE] spoil the ECU's replies; may be given more than once:\n"
                 "%s"
                 "  --ram-errors E1,E2,E3  16v, 16v-turbo: the three RAM error bytes the ECU\n"
                 "                       reports (decimal or 0x hex; default 0,0,0), until it is\n"
                 "                       told to clear them\n"
                 "  --eeprom-errors E1,E2,E3  16v, 16v-turbo: the three stored error bytes\n"
                 "                       (EEPROM 29 to 31), as --ram-errors\n"
                 "  --clear MODE         16v, 16v-turbo: what the clear request does: clears\n"
                 "                       (answers, clears RAM and EEPROM; the default), keeps\n"
                 "                       (answers, clears nothing) or silent (no answer, clears\n"
                 "                       nothing)\n"
                 "  --silent-tests       16v, 16v-turbo: the actuator tests get no answer\n"
                 "  --wake-any-rate      20v-turbo: the address byte 0x10 wakes the ECU at any\n"
                 "                       line rate, not only at 5 baud; for drivers that cannot\n"
                 "                       set 5 baud on a pty (under Wine it keeps 38400). Within\n"
                 "                       an exchange it wakes the ECU only after 300 ms of quiet\n"
                 "  --echo               the adapter echoes every byte the program writes, as\n"
                 "                       K-line interfaces do (16v, 16v-turbo; the 20V models\n"
                 "                       echo already)\n"
                 "  --standard-rates-only  the adapter makes standard rates only: at any other\n"
                 "                       rate the program sets (7680, 5) the ECU hears garbage\n"
                 "  --replay LOG.csv     16v, 16v-turbo: play a recorded log back instead of a\n"
                 "                       scenario: each poll is answered from the next row (the\n"
                 "                       raw bytes that convert to its values, its error bytes),\n"
                 "                       then the last row is held\n"
                 "  --loop               with --replay: start again after the last row\n"
                 "  --transcript FILE    every byte both ways, one line each:\n"
                 "                         12.345678 rx 0x08   the program wrote 0x08 (the ECU's)\n"
                 "                         12.347678 tx 0x5a   the ECU sent 0x5a (the program's)\n"
                 "                         0.000000 rate 7680  the program set 7680 baud\n"
                 "                         12.400000 note wake-up  what the 20V Turbo ECU made of\n"
                 "                                             the byte before (\"acknowledge block\n"
                 "                                             02 ok\", \"unexpected ...\")\n"
                 "                       times are seconds since the simulator started\n"
                 "  --link PATH          also make PATH a symbolic link to the pty (replacing\n"
                 "                       what is there), so a program can reopen the same path\n"
                 "                       when a new simulator takes the place of one that ended\n"
                 "                       (as a USB adapter comes back on its /dev/serial/by-id\n"
                 "                       name); removed at the end while it still points here\n"
                 "  --stay               when the program closes the line, wait for the next one\n"
                 "                       instead of ending (the default is to end, exit code 0)\n"
                 "  --help               this text\n"
                 "  --version            the program's name and version\n",
                 sim::drive_event_help, sim::fault_help);
}

sim::Micros micros_since(const timespec& start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (static_cast<sim::Micros>(now.tv_sec) - start.tv_sec) * 1000000 + (now.tv_nsec - start.tv_nsec) / 1000;
}

struct Options {
    std::string engine = "16v";
    sim::EngineOptions model;
    sim::FaultSettings faults;
    sim::AdapterSettings adapter;
    std::string transcript;
    std::string link;
    std::string replay;
    bool stay = false;
};

// A decimal number from lo to hi, the whole of `text`.
bool number_in(const std::string& text, double lo, double hi, double& number)
{
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && number >= lo && number <= hi;
}

// 0 to run, otherwise the exit code.
int parse_options(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool takes_value = arg == "--engine" || arg == "--scenario" || arg == "--fault" || arg == "--transcript" ||
                           arg == "--ram-errors" || arg == "--eeprom-errors" || arg == "--clear" ||
                           arg == "--replay" || arg == "--link" || arg == "--speed" || arg == "--start" ||
                           arg == "--ambient" || arg == "--drive-event";
        std::string::size_type eq = arg.find('=');
        if (!takes_value && arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        } else if (takes_value) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "dashvane-ecusim: %s needs a value\n", arg.c_str());
                return 2;
            }
            value = argv[++i];
        }
        std::string error;
        if (arg == "--help") {
            print_help(stdout);
            return -1;
        } else if (arg == "--version") {
            std::printf("dashvane-ecusim %s\n", DASHVANE_VERSION);
            return -1;
        } else if (arg == "--stay") {
            options.stay = true;
        } else if (arg == "--echo" && value.empty()) {
            options.adapter.echo = true;
        } else if (arg == "--standard-rates-only" && value.empty()) {
            options.adapter.standard_rates_only = true;
        } else if (arg == "--engine") {
            options.engine = value;
        } else if (arg == "--scenario") {
            options.model.scenario = value;
        } else if (arg == "--wake-any-rate" && value.empty()) {
            options.model.wake_any_rate = true;
        } else if (arg == "--ram-errors" || arg == "--eeprom-errors") {
            std::array<std::uint8_t, 3> bytes{};
            if (!sim::parse_ram_errors(value, bytes)) {
                std::fprintf(stderr, "dashvane-ecusim: %s takes three bytes E1,E2,E3, not \"%s\"\n", arg.c_str(),
                             value.c_str());
                return 2;
            }
            (arg == "--ram-errors" ? options.model.ram_errors : options.model.eeprom_errors) = bytes;
        } else if (arg == "--clear") {
            sim::ClearMode mode{};
            if (!sim::find_clear_mode(value.c_str(), mode)) {
                std::fprintf(stderr, "dashvane-ecusim: --clear is clears, keeps or silent, not \"%s\"\n",
                             value.c_str());
                return 2;
            }
            options.model.clear_mode = mode;
        } else if (arg == "--silent-tests" && value.empty()) {
            options.model.silent_tests = true;
        } else if (arg == "--replay") {
            options.replay = value;
        } else if (arg == "--loop" && value.empty()) {
            options.model.loop = true;
        } else if (arg == "--transcript") {
            options.transcript = value;
        } else if (arg == "--link") {
            options.link = value;
        } else if (arg == "--speed" || arg == "--start" || arg == "--ambient") {
            const bool speed = arg == "--speed", start = arg == "--start";
            const double lo = speed ? 0.1 : start ? 0.0 : -40.0, hi = speed ? 100.0 : start ? 1e7 : 50.0;
            double number = 0.0;
            if (!number_in(value, lo, hi, number)) {
                std::fprintf(stderr, "dashvane-ecusim: %s takes a number from %g to %g, not \"%s\"\n", arg.c_str(), lo,
                             hi, value.c_str());
                return 2;
            }
            if (speed) {
                options.model.speed = number;
            } else if (start) {
                options.model.start_s = number;
            } else {
                options.model.drive.ambient_c = number;
                options.model.drive_given = true;
            }
        } else if (arg == "--drive-event") {
            if (!sim::parse_drive_event(value, options.model.drive, error)) {
                std::fprintf(stderr, "dashvane-ecusim: %s\n", error.c_str());
                return 2;
            }
            options.model.drive_given = true;
        } else if (arg == "--fault") {
            if (!sim::parse_fault(value, options.faults, error)) {
                std::fprintf(stderr, "dashvane-ecusim: %s\n", error.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "dashvane-ecusim: unknown option %s (see --help)\n", argv[i]);
            return 2;
        }
    }
    return 0;
}

class Transcript {
public:
    ~Transcript()
    {
        if (file_)
            std::fclose(file_);
    }
    bool open(const std::string& path)
    {
        file_ = std::fopen(path.c_str(), "w");
        if (file_)
            std::setvbuf(file_, nullptr, _IOLBF, 0); // whole lines, for whoever tails it
        return file_ != nullptr;
    }
    void byte(sim::Micros t, sim::Direction direction, std::uint8_t b)
    {
        char line[64];
        if (file_)
            std::fwrite(line, 1, static_cast<std::size_t>(sim::transcript_byte(line, sizeof line, t, direction, b)),
                        file_);
    }
    void rate(sim::Micros t, std::uint32_t baud)
    {
        char line[64];
        if (file_)
            std::fwrite(line, 1, static_cast<std::size_t>(sim::transcript_rate(line, sizeof line, t, baud)), file_);
    }
    void note(sim::Micros t, const std::string& text)
    {
        char line[160];
        if (file_)
            std::fwrite(line, 1, static_cast<std::size_t>(sim::transcript_note(line, sizeof line, t, text)), file_);
    }

private:
    std::FILE* file_ = nullptr;
};

// PATH -> the pty, made under a temporary name and renamed over PATH, so
// whoever opens PATH meanwhile finds the old link or the new one, never none.
bool make_link(const std::string& path, const std::string& target, std::string& error)
{
    std::string temporary = path + ".new-" + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot make the link " + path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Removed at the end only while it is still ours: a newer simulator may
// have taken the path over.
void remove_link(const std::string& path, const std::string& target)
{
    char now[4096];
    ssize_t n = readlink(path.c_str(), now, sizeof now - 1);
    if (n > 0 && target == std::string(now, static_cast<std::size_t>(n)))
        unlink(path.c_str());
}

timespec timespec_of(sim::Micros us)
{
    return timespec{static_cast<std::time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (int code = parse_options(argc, argv, options))
        return code < 0 ? 0 : code;

    const sim::EngineModel* engine = sim::find_engine_model(options.engine);
    if (!engine) {
        std::fprintf(stderr, "dashvane-ecusim: no engine is called \"%s\" (see --help)\n", options.engine.c_str());
        return 2;
    }
    std::string error;
    if (options.model.loop && options.replay.empty()) {
        std::fprintf(stderr, "dashvane-ecusim: --loop goes with --replay (see --help)\n");
        return 2;
    }
    if (!options.replay.empty()) {
        std::vector<std::string> warnings;
        auto rows = sim::FileReplayRows::open(options.replay, warnings, error);
        if (!rows) {
            std::fprintf(stderr, "dashvane-ecusim: %s\n", error.c_str());
            return 1;
        }
        for (const std::string& warning : warnings)
            std::fprintf(stderr, "dashvane-ecusim: warning: %s\n", warning.c_str());
        options.model.replay_rows = std::move(rows);
    }
    std::unique_ptr<sim::LinePeer> model = engine->make(options.model, error);
    if (!model) {
        std::fprintf(stderr, "dashvane-ecusim: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (options.adapter.echo && options.engine.rfind("20v", 0) == 0) {
        std::fprintf(stderr, "dashvane-ecusim: --echo is for the 16V engines: the 20V models echo already\n");
        return 2;
    }
    // The 20V Turbo model says what it made of each byte.
    const auto* noting = dynamic_cast<const sim::Turbo20vModel*>(model.get());
    sim::FaultyPeer peer(*model, options.faults);
    sim::AdapterPeer adapter(peer, options.adapter);
    sim::PeerLink link(adapter);

    Transcript transcript;
    if (!options.transcript.empty() && !transcript.open(options.transcript)) {
        std::fprintf(stderr, "dashvane-ecusim: cannot write %s: %s\n", options.transcript.c_str(),
                     std::strerror(errno));
        return 1;
    }

    // The stop signals stay blocked except inside ppoll, so one that comes
    // between the check and the wait is not lost.
    sigset_t stop_set, wait_mask;
    sigemptyset(&stop_set);
    sigaddset(&stop_set, SIGINT);
    sigaddset(&stop_set, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop_set, &wait_mask);
    sigdelset(&wait_mask, SIGINT);
    sigdelset(&wait_mask, SIGTERM);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    sim::PtyMaster pty;
    if (!pty.open(error)) {
        std::fprintf(stderr, "dashvane-ecusim: %s\n", error.c_str());
        return 1;
    }

    if (!options.link.empty() && !make_link(options.link, pty.slave_path(), error)) {
        std::fprintf(stderr, "dashvane-ecusim: %s\n", error.c_str());
        return 1;
    }
    struct LinkRemover {
        const Options& options;
        const sim::PtyMaster& pty;
        ~LinkRemover()
        {
            if (!options.link.empty())
                remove_link(options.link, pty.slave_path());
        }
    } link_remover{options, pty};

    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::printf("ready %s\n", pty.slave_path().c_str());
    std::fflush(stdout);

    std::uint32_t last_rate = 0;
    bool hung_up = false;
    while (!stop_signal) {
        sim::Micros now = micros_since(start);
        sim::Micros wait_us = 1000000;
        if (hung_up)
            wait_us = 20000; // a closed slave reports POLLHUP at once: look again later
        else if (link.next_due() >= 0)
            wait_us = std::max<sim::Micros>(0, std::min(wait_us, link.next_due() - now));
        pollfd p{pty.fd(), static_cast<short>(hung_up ? 0 : POLLIN), 0};
        timespec timeout = timespec_of(wait_us);
        int ready = ppoll(&p, hung_up ? 0 : 1, &timeout, &wait_mask);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "dashvane-ecusim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (hung_up) {
            // Still closed while it reports the hang-up.
            pollfd again{pty.fd(), POLLIN, 0};
            if (poll(&again, 1, 0) == 1 && (again.revents & POLLHUP))
                continue;
            hung_up = false;
            std::fprintf(stderr, "dashvane-ecusim: the line is open again\n");
            continue;
        }
        now = micros_since(start);
        if (ready > 0 && (p.revents & POLLIN)) {
            std::uint8_t bytes[256];
            ssize_t n = read(pty.fd(), bytes, sizeof bytes);
            for (ssize_t i = 0; i < n; ++i) {
                std::uint32_t rate = pty.program_rate();
                if (rate != last_rate) {
                    transcript.rate(now, rate);
                    last_rate = rate;
                }
                transcript.byte(now, sim::Direction::Rx, bytes[i]);
                link.heard(bytes[i], sim::LineConditions{rate, false}, now);
                if (adapter.last_garbled()) {
                    char note[80];
                    std::snprintf(note, sizeof note, "heard as 0x%02x: %u baud is not a standard rate",
                                  adapter.last_heard(), rate);
                    transcript.note(now, note);
                }
                if (noting && !noting->last_note().empty())
                    transcript.note(now, noting->last_note());
            }
            if (n > 0)
                continue; // take everything that came before looking at a hang-up
        }
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) {
            link.clear();
            if (!options.stay) {
                std::fprintf(stderr, "dashvane-ecusim: the program closed the line\n");
                return 0;
            }
            hung_up = true;
            continue;
        }
        sim::Outgoing due;
        while (link.take_due(now, due)) {
            // A full pty buffer means nobody reads: the byte is lost, as on a
            // real line.
            if (write(pty.fd(), &due.byte, 1) == 1)
                transcript.byte(now, sim::Direction::Tx, due.byte);
        }
    }
    std::fprintf(stderr, "dashvane-ecusim: stopped by signal %d\n", static_cast<int>(stop_signal));
    return 0;
}

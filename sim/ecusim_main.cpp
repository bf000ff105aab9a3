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

#include <vector>

#include <CLI/CLI.hpp>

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

// A signal handler may only touch very little, and a `volatile std::sig_atomic_t` is one of the
// few objects it may write. 0 means keep running; otherwise it holds the signal's number, which
// ends the loop in `LineServer::run` and appears in its last message.
volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal)
{
    stop_signal = signal;
}

// `text` in lines within 80 columns, the second and later after `indent`
// spaces (the first goes where the caller is: at `first`, or `indent`).
std::string wrapped(const std::string& text, std::size_t indent, std::size_t first = 0)
{
    // `line` gathers words until the next one would pass column 80, then moves to `out`. With an
    // indent of 23 and 50 characters gathered, a word of 6 still fits (23 + 50 + 1 + 6 = 80),
    // while one of 7 starts a new line. A word too long for any line is not split.
    std::string out, line;
    std::size_t column = first ? first : indent;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find_first_of(" \n", from);
        std::string word = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        from = end == std::string::npos ? text.size() : end + 1;
        // Two separators in a row give an empty word. Skipping it collapses runs of spaces, and a
        // newline in `text` counts as a plain space.
        if (word.empty())
            continue;
        if (!line.empty() && column + line.size() + 1 + word.size() > 80) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
            // Only the first line can start at `first`; from here on every line starts at the
            // indent.
            column = indent;
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line + "\n";
}

sim::Micros micros_since(const timespec& start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond difference may be negative and the sum still comes out right: from 1.9 s to
    // 2.1 s is 1 * 1000000 + (100000000 - 900000000) / 1000 = 200000. The monotonic clock keeps
    // the result free of jumps when the system's time is set.
    return (static_cast<sim::Micros>(now.tv_sec) - start.tv_sec) * 1000000 + (now.tv_nsec - start.tv_nsec) / 1000;
}

// What the command line asks for. The values here hold for options not given; the `take` functions
// of `sim_options` overwrite them, and `make_model` later adds the replay rows to `model`.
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

// An option: its name, its value (none for a flag), its help (wrapped at
// 80 columns; `more` follows as it is), whether it may come more than
// once, and what it does with its value.
struct SimOption {
    const char* name;
    // An empty string decides three things: the option is registered as a flag, the help shows no
    // value, and `take` is called with an empty string.
    const char* value_name; // "" for a flag
    std::string help;
    std::string more;
    // When false, `parse_options` refuses a second use; when true, `take` runs once for each
    // value, in the order given.
    bool repeats;
    // A plain function pointer, so the lambdas in the table cannot capture anything and reach the
    // settings through `into`. One that returns false must fill `error`, since that text is all
    // the user sees.
    bool (*take)(const std::string& value, Options& into, std::string& error);
};

std::string engine_list()
{
    std::string list;
    for (std::size_t i = 0; i < sim::engine_model_count; ++i) {
        const sim::EngineModel& m = sim::engine_models[i];
        std::string names = m.name;
        if (const char* other = sim::other_engine_name(m))
            names = names + ", " + other;
        // Six spaces, the names padded to 16 and one more space make 23 columns, the indent handed
        // to `wrapped` for the description, so its later lines stand under its first.
        char head[40];
        std::snprintf(head, sizeof head, "      %-16s ", names.c_str());
        list += head + wrapped(m.description, 23);
        list += std::string(23, ' ') + wrapped(std::string("scenarios: ") + m.scenarios, 25);
    }
    return list;
}

// A decimal number from lo to hi, the whole of `text`; else `error` says
// what `name` takes.
bool number_in(const char* name, const std::string& text, double lo, double hi, double& number, std::string& error)
{
    char* end = nullptr;
    // `strtod` leaves `end` at the first character it could not use, so "4x" fails on the 'x'. For
    // an empty text `end` already stands at the terminator, hence the separate test. NaN fails
    // both range comparisons. `number` is overwritten even when the value is refused, so a caller
    // must not go on with it after false.
    number = std::strtod(text.c_str(), &end);
    if (!text.empty() && *end == '\0' && number >= lo && number <= hi)
        return true;
    char why[160];
    std::snprintf(why, sizeof why, "%s takes a number from %g to %g, not \"", name, lo, hi);
    // `text` is joined on outside the fixed buffer, so a long value is quoted whole.
    error = why + text + "\"";
    return false;
}

// Three error bytes into `bytes`; else `error` says what `name` takes.
bool error_bytes(const char* name, const std::string& value, std::optional<std::array<std::uint8_t, 3>>& bytes,
                 std::string& error)
{
    // Parsed into a local first, so `bytes` stays unset on failure, and an option never given
    // stays distinct from one given as 0,0,0.
    std::array<std::uint8_t, 3> taken{};
    if (!sim::parse_ram_errors(value, taken)) {
        error = std::string(name) + " takes three bytes E1,E2,E3, not \"" + value + "\"";
        return false;
    }
    bytes = taken;
    return true;
}

bool take_clear_mode(const std::string& value, Options& into, std::string& error)
{
    sim::ClearMode mode{};
    if (!sim::find_clear_mode(value.c_str(), mode)) {
        error = "--clear is clears, keeps or silent, not \"" + value + "\"";
        return false;
    }
    into.model.clear_mode = mode;
    return true;
}

// Every option once.
const std::vector<SimOption>& sim_options()
{
    // Built once, at the first call, and kept for the rest of the run, so references to it stay
    // valid. The order of the entries is the order in the help and also the order in which
    // `parse_options` applies them, whatever the order on the command line.
    static const std::vector<SimOption> options = {
        {"--engine", "NAME", "the ECU to simulate (default 16v):", engine_list(), false,
         [](const std::string& v, Options& o, std::string&) { return o.engine = v, true; }},
        {"--scenario", "NAME",
         "what the engine does (default: the engine's first); the 16V drive is ten minutes on the road, its "
         "figures general engine knowledge, not measurements of this engine",
         "", false, [](const std::string& v, Options& o, std::string&) { return o.model.scenario = v, true; }},
        {"--speed", "N",
         "16v, 16v-turbo: run the scenario's clock N times as fast (0.1 to 100; a 10-minute drive in 150 s at 4); "
         "the line and its timing stay real",
         "", false,
         [](const std::string& v, Options& o, std::string& error) {
             return number_in("--speed", v, 0.1, 100.0, o.model.speed, error);
         }},
        {"--start", "S", "16v, 16v-turbo: begin S seconds into the scenario", "", false,
         [](const std::string& v, Options& o, std::string& error) {
             return number_in("--start", v, 0.0, 1e7, o.model.start_s, error);
         }},
        {"--ambient", "C",
         "16v, 16v-turbo drive: the air's temperature, which the cold engine starts from (-40 to 50, default 15)", "",
         false,
         [](const std::string& v, Options& o, std::string& error) {
             // Set whatever the value is, so asking for the default of 15 still counts as having
             // given a drive option.
             o.model.drive_given = true;
             return number_in("--ambient", v, -40.0, 50.0, o.model.drive.ambient_c, error);
         }},
        {"--drive-event", "NAME", "16v, 16v-turbo drive: a fault event; may be given more than once:",
         sim::drive_event_help, true,
         [](const std::string& v, Options& o, std::string& error) {
             // Each event given is parsed into the same `drive` settings, which also hold the
             // ambient temperature.
             o.model.drive_given = true;
             return sim::parse_drive_event(v, o.model.drive, error);
         }},
        {"--fault", "NAME[=VALUE]", "spoil the ECU's replies; may be given more than once:", sim::fault_help, true,
         [](const std::string& v, Options& o, std::string& error) { return sim::parse_fault(v, o.faults, error); }},
        {"--ram-errors", "E1,E2,E3",
         "16v, 16v-turbo: the three RAM error bytes the ECU reports (decimal or 0x hex; default 0,0,0), until it "
         "is told to clear them",
         "", false,
         [](const std::string& v, Options& o, std::string& error) {
             return error_bytes("--ram-errors", v, o.model.ram_errors, error);
         }},
        {"--eeprom-errors", "E1,E2,E3", "16v, 16v-turbo: the three stored error bytes (EEPROM 29 to 31), as --ram-errors",
         "", false,
         [](const std::string& v, Options& o, std::string& error) {
             return error_bytes("--eeprom-errors", v, o.model.eeprom_errors, error);
         }},
        {"--life-counts", "C1,...,C16",
         "16v, 16v-turbo: the sixteen error life counts (requests 32 to 47), each as a byte of --ram-errors "
         "(default all 0)",
         "", false,
         [](const std::string& v, Options& o, std::string& error) {
             // Copied into the options only after all sixteen have parsed, so a bad list leaves
             // `life_counts` untouched.
             std::array<std::uint8_t, 16> counts{};
             if (!sim::parse_life_counts(v, counts)) {
                 error = "--life-counts takes sixteen bytes C1,...,C16, not \"" + v + "\"";
                 return false;
             }
             o.model.life_counts = counts;
             return true;
         }},
        {"--clear", "MODE",
         "16v, 16v-turbo: what the clear request does: clears (answers, clears RAM and EEPROM; the default), keeps "
         "(answers, clears nothing) or silent (no answer, clears nothing)",
         "", false, take_clear_mode},
        {"--silent-tests", "", "16v, 16v-turbo: the actuator tests get no answer", "", false,
         [](const std::string&, Options& o, std::string&) { return o.model.silent_tests = true; }},
        {"--wake-any-rate", "",
         "20v-turbo: the address byte 0x10 wakes the ECU at any line rate, not only at 5 baud; for drivers that "
         "cannot set 5 baud on a pty (under Wine it keeps 38400). Within an exchange it wakes the ECU only after "
         "300 ms of quiet",
         "", false, [](const std::string&, Options& o, std::string&) { return o.model.wake_any_rate = true; }},
        {"--echo", "",
         "the adapter echoes every byte the program writes, as K-line interfaces do (16v, 16v-turbo; the 20V "
         "models echo already)",
         "", false, [](const std::string&, Options& o, std::string&) { return o.adapter.echo = true; }},
        {"--standard-rates-only", "",
         "the adapter makes standard rates only: at any other rate the program sets (7680, 5) the ECU hears "
         "garbage",
         "", false, [](const std::string&, Options& o, std::string&) { return o.adapter.standard_rates_only = true; }},
        {"--replay", "LOG.csv",
         "16v, 16v-turbo: play a recorded log back instead of a scenario: each poll is answered from the next row "
         "(the raw bytes that convert to its values, its error bytes), then the last row is held",
         "", false, [](const std::string& v, Options& o, std::string&) { return o.replay = v, true; }},
        {"--loop", "", "with --replay: start again after the last row", "", false,
         [](const std::string&, Options& o, std::string&) { return o.model.loop = true; }},
        {"--transcript", "FILE", "every byte both ways, one line each:",
         "                         12.345678 rx 0x08   the program wrote 0x08 (the ECU's)\n"
         "                         12.347678 tx 0x5a   the ECU sent 0x5a (the program's)\n"
         "                         0.000000 rate 7680  the program set 7680 baud\n"
         "                         12.400000 note wake-up  what the 20V Turbo ECU made of\n"
         "                                             the byte before (\"acknowledge block\n"
         "                                             02 ok\", \"unexpected ...\")\n"
         "                       times are seconds since the simulator started\n",
         false, [](const std::string& v, Options& o, std::string&) { return o.transcript = v, true; }},
        {"--link", "PATH",
         "also make PATH a symbolic link to the pty (replacing what is there), so a program can reopen the same "
         "path when a new simulator takes the place of one that ended (as a USB adapter comes back on its "
         "/dev/serial/by-id name); removed at the end while it still points here",
         "", false, [](const std::string& v, Options& o, std::string&) { return o.link = v, true; }},
        {"--stay", "",
         "when the program closes the line, wait for the next one instead of ending (the default is to end, exit "
         "code 0)",
         "", false, [](const std::string&, Options& o, std::string&) { return o.stay = true; }},
    };
    return options;
}

// "  --name VALUE" with its help from column 23 (after two spaces where
// the name is longer).
std::string option_entry(std::string name, const std::string& help)
{
    name = "  " + name;
    // "  --engine NAME" is 15 long and gets 8 spaces to reach column 23. "  --ram-errors E1,E2,E3"
    // is already 23 long, so it gets two spaces and its help starts at 25; `name.size()` then
    // tells `wrapped` how much of the first line is used up.
    name += name.size() + 2 <= 23 ? std::string(23 - name.size(), ' ') : "  ";
    return name + wrapped(help, 23, name.size());
}

// The entries come from the same table that `parse_options` reads, so a new option shows up here
// by itself. Only -h and --version are written out by hand, because they are handled outside the
// table.
void print_help(std::FILE* out)
{
    std::string text = "Usage: dashvane-ecusim [OPTION]...\n"
                       "A simulated ECU on a pseudo-terminal. Once it listens it prints one line\n"
                       "\"ready DEVICE\" (the pty to open as the serial port) and runs until it is\n"
                       "stopped (SIGINT, SIGTERM) or the program on the line closes it.\n"
                       "\n";
    // `more` goes in after the newline that ends the wrapped help, so it has to bring its own
    // indent and line ends.
    for (const SimOption& o : sim_options())
        text += option_entry(std::string(o.name) + (*o.value_name ? " " : "") + o.value_name, o.help) + o.more;
    text += option_entry("-h, --help", "this text");
    text += option_entry("--version", "the program's name and version");
    std::fputs(text.c_str(), out);
}

// 0 to run, -1 after the help or the version, otherwise the exit code
// (the reason on stderr). As dashvane-cli takes its options: --name VALUE
// or --name=VALUE, -h; an option given twice is refused (but --fault); a
// flag takes no value.
int parse_options(int argc, char** argv, Options& into)
{
    // Prints the reason and gives back 2, the exit code for a wrong command line, so that callers
    // can write `return refuse(...)`. Failures outside the command line, such as a transcript that
    // cannot be written, exit with 1.
    auto refuse = [](const std::string& what) {
        std::fprintf(stderr, "dashvane-ecusim: %s\n", what.c_str());
        return 2;
    };
    CLI::App app{"", "dashvane-ecusim"};
    app.set_help_flag("-h,--help")->disable_flag_override();
    // Arguments the parser does not know are collected instead of thrown, so that the check of
    // `remaining()` can refuse them in this program's own words.
    app.allow_extras();
    CLI::Option* version = app.add_flag("--version")->disable_flag_override();
    const std::vector<SimOption>& options = sim_options();
    // Runs parallel to `options`: `given[i]` belongs to `options[i]`, which the loops below rely
    // on.
    std::vector<CLI::Option*> given;
    for (const SimOption& o : options) {
        CLI::Option* opt =
            *o.value_name ? app.add_option(o.name)->expected(1) : app.add_flag(o.name)->disable_flag_override();
        // Taking all values lets a repeated option pass the parser; whether it may repeat is
        // decided below from `repeats`.
        given.push_back(opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // The help request is itself a kind of `ParseError` in CLI11, so its handler has to come
        // before the general one or the help would be reported as an error.
        print_help(stdout);
        return -1;
    } catch (const CLI::ParseError& e) {
        // "--engine: 1 required TEXT missing", "stay was given a disallowed flag override"
        std::string text = e.what();
        // These tests depend on the wording of CLI11's messages. "--engine: 1 required TEXT
        // missing" becomes "--engine needs a value", and a message "stay was given a disallowed
        // flag override" becomes "--stay takes no value". Wording that matches neither is passed
        // on as it is, so a change in the library costs only the nicer text.
        std::string::size_type colon = text.find(':'), flag = text.find(" was given a disallowed flag override");
        if (flag != std::string::npos)
            return refuse("--" + text.substr(0, flag) + " takes no value (see --help)");
        if (colon != std::string::npos && text.find(" missing") != std::string::npos)
            return refuse(text.substr(0, colon) + " needs a value");
        return refuse(text + " (see --help)");
    }
    // Looked at before unknown and repeated options, so --version wins over both. It does not win
    // over an error the parser throws, such as a missing value.
    if (version->count()) {
        std::printf("dashvane-ecusim %s\n", DASHVANE_VERSION);
        return -1;
    }
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty())
        return refuse("unknown option " + extras[0] + " (see --help)");
    for (std::size_t i = 0; i < options.size(); ++i)
        if (!options[i].repeats && given[i]->count() > 1)
            return refuse(std::string(options[i].name) + " given twice (see --help)");
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (given[i]->count() == 0)
            continue;
        // A flag has no value to pass on, so it gets a single empty string and its `take` runs
        // exactly once.
        std::vector<std::string> values = *options[i].value_name ? given[i]->results() : std::vector<std::string>{""};
        std::string error;
        // The first value refused ends everything. `into` may then be half filled, which does no
        // harm because `main` exits on the code returned.
        for (const std::string& value : values)
            if (!options[i].take(value, into, error))
                return refuse(error);
    }
    return 0;
}

// The log of bytes, rates and notes. Until `open` succeeds `file_` is null and every write does
// nothing, so callers need not ask whether a transcript was wanted. The object closes the file
// when it goes, so it is shared by reference.
class Transcript {
public:
    ~Transcript()
    {
        if (file_)
            std::fclose(file_);
    }
    bool open(const std::string& path)
    {
        // An existing file is emptied. After a failure `errno` still tells why, and `main` reads
        // it for its message.
        file_ = std::fopen(path.c_str(), "w");
        if (file_)
            std::setvbuf(file_, nullptr, _IOLBF, 0); // whole lines, for whoever tails it
        return file_ != nullptr;
    }
    void byte(sim::Micros t, sim::Direction direction, std::uint8_t b)
    {
        // The formatter returns the length of the line it made, and just that many bytes are
        // written, without relying on a terminator.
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
    // The temporary name extends `path` itself, so both lie in the same directory and `rename`
    // never has to cross a file system. The process id keeps simulators running side by side from
    // using the same name.
    std::string temporary = path + ".new-" + std::to_string(getpid());
    // `symlink` fails when the name exists, so a leftover from an earlier process with the same id
    // has to go first.
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        // The text is made before the `unlink` below, which may change `errno`.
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
    // `readlink` does not terminate what it writes, so the string is built from the length `n`. It
    // returns -1 when the path is gone or is not a link, and then nothing is removed.
    ssize_t n = readlink(path.c_str(), now, sizeof now - 1);
    if (n > 0 && target == std::string(now, static_cast<std::size_t>(n)))
        unlink(path.c_str());
}

timespec timespec_of(sim::Micros us)
{
    // 1500000 us becomes 1 s and 500000000 ns. `us` must not be negative, because `ppoll` refuses
    // such a timeout; `wait_us` sees to that.
    return timespec{static_cast<std::time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
}

// The model the options ask for; 0, or the exit code with the reason on
// stderr.
int make_model(Options& options, std::unique_ptr<sim::LinePeer>& model)
{
    // Mistakes in the options give 2, a replay log that cannot be opened gives 1.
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
        // The rows move into the options, which is why `options` is not const here. This has to
        // happen before `make`, which is given them through `options.model`.
        options.model.replay_rows = std::move(rows);
    }
    model = engine->make(options.model, error);
    if (!model) {
        std::fprintf(stderr, "dashvane-ecusim: %s (see --help)\n", error.c_str());
        return 2;
    }
    // `rfind` with position 0 can only match at the start, so this is a prefix test: true for
    // "20v-turbo", false for "16v-turbo". With the adapter's echo on top of the model's, the
    // program would get each of its bytes back twice.
    if (options.adapter.echo && options.engine.rfind("20v", 0) == 0) {
        std::fprintf(stderr, "dashvane-ecusim: --echo is for the 16V engines: the 20V models echo already\n");
        return 2;
    }
    return 0;
}

// SIGINT and SIGTERM set stop_signal. They stay blocked except inside
// ppoll, so one that comes between the check and the wait is not lost:
// the mask to wait with.
sigset_t block_stop_signals()
{
    sigset_t stop_set, wait_mask;
    sigemptyset(&stop_set);
    sigaddset(&stop_set, SIGINT);
    sigaddset(&stop_set, SIGTERM);
    // The mask from before the call lands in `wait_mask`. The two signals are then taken out of
    // it, because the process may have been started with them already blocked and `ppoll` would
    // never let them in.
    sigprocmask(SIG_BLOCK, &stop_set, &wait_mask);
    sigdelset(&wait_mask, SIGINT);
    sigdelset(&wait_mask, SIGTERM);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return wait_mask;
}

// The model on the pty's line: what the program writes goes to the model,
// what the model sends goes out when it is due, both into the transcript.
class LineServer {
public:
    // The references are kept, so everything passed in must outlive the server. `noting` is null
    // for models other than the 20V Turbo, and no model notes are written then.
    LineServer(sim::PtyMaster& pty, sim::PeerLink& link, const sim::AdapterPeer& adapter,
               const sim::Turbo20vModel* noting, Transcript& transcript, bool stay)
        : pty_(pty), link_(link), adapter_(adapter), noting_(noting), transcript_(transcript), stay_(stay)
    {
        // Time zero for the transcript and for the times given to the link.
        clock_gettime(CLOCK_MONOTONIC, &start_);
    }

    // Until a stop signal, or the program closes the line (without --stay):
    // the exit code.
    int run(const sigset_t& wait_mask)
    {
        while (!stop_signal) {
            // After a hang-up `ppoll` watches no descriptor at all and serves only as a sleep that
            // a stop signal can cut short. Watching the closed line would return at once and keep
            // the loop spinning.
            pollfd p{pty_.fd(), static_cast<short>(hung_up_ ? 0 : POLLIN), 0};
            timespec timeout = timespec_of(wait_us());
            int ready = ppoll(&p, hung_up_ ? 0 : 1, &timeout, &wait_mask);
            // EINTR is the normal result of a stop signal: the pass runs on and the loop's
            // condition then ends it.
            if (ready < 0 && errno != EINTR) {
                std::fprintf(stderr, "dashvane-ecusim: poll: %s\n", std::strerror(errno));
                return 1;
            }
            if (hung_up_) {
                still_closed();
                continue;
            }
            // Taken after the wait, and used for all bytes heard or sent in this pass.
            sim::Micros now = micros_since(start_);
            if (ready > 0 && (p.revents & POLLIN) && hear(now))
                continue; // take everything that came before looking at a hang-up
            // Reached only when `hear` got nothing more, so the program's last bytes have been
            // passed on. Without --stay a closed line is a normal end with code 0; with it the
            // loop goes over to looking for a new opening.
            if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) {
                link_.clear();
                if (!stay_) {
                    std::fprintf(stderr, "dashvane-ecusim: the program closed the line\n");
                    return 0;
                }
                hung_up_ = true;
                continue;
            }
            // Also reached when the wait simply timed out, which is how a reply goes out once it
            // falls due.
            send_due(now);
        }
        std::fprintf(stderr, "dashvane-ecusim: stopped by signal %d\n", static_cast<int>(stop_signal));
        return 0;
    }

private:
    sim::Micros wait_us() const
    {
        if (hung_up_)
            return 20000; // a closed slave reports POLLHUP at once: look again later
        // With nothing due the wait is one second. Otherwise it is the time left: a byte due at
        // 5002000 with the clock at 5000500 gives 1500, one four seconds away is cut to 1000000,
        // and one already overdue gives 0 instead of a negative time.
        sim::Micros wait = 1000000;
        if (link_.next_due() >= 0)
            wait = std::max<sim::Micros>(0, std::min(wait, link_.next_due() - micros_since(start_)));
        return wait;
    }

    // Still closed while it reports the hang-up.
    void still_closed()
    {
        pollfd again{pty_.fd(), POLLIN, 0};
        // The zero timeout makes this a look without waiting. `poll` reports a hang-up whether or
        // not it was asked for.
        if (poll(&again, 1, 0) == 1 && (again.revents & POLLHUP))
            return;
        hung_up_ = false;
        std::fprintf(stderr, "dashvane-ecusim: the line is open again\n");
    }

    // What the program wrote, to the model; true when anything came.
    bool hear(sim::Micros now)
    {
        std::uint8_t bytes[256];
        // Anything beyond 256 bytes stays in the pty for the next pass. On an error `n` is -1, so
        // the loop does not run and the result is false; `n` and `i` have to be signed for that.
        ssize_t n = read(pty_.fd(), bytes, sizeof bytes);
        for (ssize_t i = 0; i < n; ++i) {
            // Asked for each byte, so a change of rate is written to the transcript ahead of the
            // first byte seen with it.
            std::uint32_t rate = pty_.program_rate();
            if (rate != last_rate_) {
                transcript_.rate(now, rate);
                last_rate_ = rate;
            }
            // The byte as the program wrote it. What the adapter turned it into, if anything,
            // follows as a note.
            transcript_.byte(now, sim::Direction::Rx, bytes[i]);
            // Has to come before the questions below: the adapter and the model answer them about
            // the last byte they were handed.
            link_.heard(bytes[i], sim::LineConditions{rate, false}, now);
            if (adapter_.last_garbled()) {
                char note[80];
                std::snprintf(note, sizeof note, "heard as 0x%02x: %u baud is not a standard rate",
                              adapter_.last_heard(), rate);
                transcript_.note(now, note);
            }
            if (noting_ && !noting_->last_note().empty())
                transcript_.note(now, noting_->last_note());
        }
        return n > 0;
    }

    void send_due(sim::Micros now)
    {
        sim::Outgoing due;
        // Sends everything due by `now`, not just one byte. Bytes are stamped with the time of the
        // pass, and only those actually written reach the transcript.
        while (link_.take_due(now, due)) {
            // A full pty buffer means nobody reads: the byte is lost, as on a
            // real line.
            if (write(pty_.fd(), &due.byte, 1) == 1)
                transcript_.byte(now, sim::Direction::Tx, due.byte);
        }
    }

    sim::PtyMaster& pty_;
    sim::PeerLink& link_;
    const sim::AdapterPeer& adapter_;
    const sim::Turbo20vModel* noting_;
    Transcript& transcript_;
    bool stay_;
    timespec start_;
    // 0 until the first byte, so that the program's first rate is recorded as a change.
    std::uint32_t last_rate_ = 0;
    bool hung_up_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    // The options, and the model they ask for behind the faults and the adapter.
    Options options;
    // A negative code means the help or the version was printed, which is a successful end.
    if (int code = parse_options(argc, argv, options))
        return code < 0 ? 0 : code;
    std::unique_ptr<sim::LinePeer> model;
    if (int code = make_model(options, model))
        return code;
    // Each layer is built on the one before, so this order must stay; they are destroyed in
    // reverse. A byte from the program passes the link, the adapter and the faults before it
    // reaches the model.
    sim::FaultyPeer peer(*model, options.faults);
    sim::AdapterPeer adapter(peer, options.adapter);
    sim::PeerLink link(adapter);

    // The transcript, before anything listens.
    Transcript transcript;
    if (!options.transcript.empty() && !transcript.open(options.transcript)) {
        std::fprintf(stderr, "dashvane-ecusim: cannot write %s: %s\n", options.transcript.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // Done before the link exists: a stop signal arriving during the setup below waits until `run`
    // lets it in, so `main` still returns normally and the link is removed.
    const sigset_t wait_mask = block_stop_signals();

    // The pty, and the link to it that a program may reopen.
    std::string error;
    sim::PtyMaster pty;
    // The link is tried only once the pty is open, since its target is the pty's path. `error`
    // comes from whichever step failed.
    if (!pty.open(error) || (!options.link.empty() && !make_link(options.link, pty.slave_path(), error))) {
        std::fprintf(stderr, "dashvane-ecusim: %s\n", error.c_str());
        return 1;
    }
    // Removes the link on the way out of `main`. It is declared after `pty` and so destroyed
    // before it, while `slave_path()` can still be asked. A failure above returns before it
    // exists, when there is no link of ours to remove.
    struct LinkRemover {
        const Options& options;
        const sim::PtyMaster& pty;
        ~LinkRemover()
        {
            if (!options.link.empty())
                remove_link(options.link, pty.slave_path());
        }
    } link_remover{options, pty};

    // Ready: the program may open the pty.
    LineServer server(pty, link, adapter, dynamic_cast<const sim::Turbo20vModel*>(model.get()), transcript,
                      options.stay);
    std::printf("ready %s\n", pty.slave_path().c_str());
    // Output to a pipe is held back in a buffer, and a program waiting for the "ready" line would
    // otherwise not see it while the server runs.
    std::fflush(stdout);
    return server.run(wait_mask);
}

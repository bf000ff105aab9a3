/*
 * Turns the words of a command line, with two environment variables as fallback, into an
 * Invocation and the Command to run, and writes the help. Both start from command_table:
 * make_parser builds a CLI11 parser from it, which the help functions only read and
 * parse_command_line runs. CLI11 just collects the values of options; the take_ functions convert
 * them after the parse, so that each failure has its own message and exit code. Last,
 * check_command tests what goes together. The checking steps share one convention: -1 means go on,
 * 0 or more is the exit code to end with.
 */
#include "commands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/command_ids.h"
#include "app/engine_variant.h"
#include "cli_devices.h"
#include "command_line.h"
#include "dashvane_version.h"
#include "datalog/csv_log.h"
#include "fault_commands.h"
#include "log_plot.h"

namespace {

constexpr std::size_t help_width = 80;

// --- what each option does with its text ---------------------------------

bool parse_count(const std::string& text, long limit, long& out)
{
    // Nine digits at most keep strtol in range even where long has 32 bits: 999999999 is below
    // 2147483647. Leading zeros count, so "0000000005" is refused. Signs, spaces and points fail
    // the digit test.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    out = std::strtol(text.c_str(), nullptr, 10);
    return out > 0 && out <= limit;
}

int take_port(const std::string& value, Invocation& into, std::string& error)
{
    if (value.empty()) {
        error = "--port needs a device path";
        return ExitUsage;
    }
    std::string problem;
    // A bad device is told through `problem`, not through the returned value, and ends with the
    // code for a port that cannot be opened rather than the one for bad usage.
    into.port = port_argument(value, problem);
    if (!problem.empty()) {
        error = "cannot open the port: " + problem;
        return ExitPortOpen;
    }
    return ExitOk;
}

int take_engine(const std::string& value, Invocation& into, std::string& error)
{
    const Engine* engine = engine_by_name(value);
    // 0 stands for no engine chosen; check_command and environment_defaults test for it.
    into.engine = engine ? engine->command : 0;
    if (!engine) {
        error = "--engine is one of " + engine_names() + ", not '" + value + "'";
        return ExitUsage;
    }
    return ExitOk;
}

int take_transcript(const std::string& value, Invocation& into, std::string& error)
{
    into.transcript = value;
    if (!value.empty())
        return ExitOk;
    error = "--transcript needs a file";
    return ExitUsage;
}

int take_seconds(const std::string& value, Invocation& into, std::string& error)
{
    // The limit is 31 days, 2678400 seconds: seven digits, so parse_count's length test does not
    // get in its way.
    if (parse_count(value, 31 * 24 * 3600L, into.seconds))
        return ExitOk;
    error = "--seconds needs a whole number of seconds above 0";
    return ExitUsage;
}

int take_ticks(const std::string& value, Invocation& into, std::string& error)
{
    if (parse_count(value, 1000000L, into.ticks))
        return ExitOk;
    error = "--ticks needs a whole number above 0";
    return ExitUsage;
}

int take_snapshot(const std::string& value, Invocation& into, std::string& error)
{
    into.file = value;
    if (!value.empty())
        return ExitOk;
    error = "--snapshot needs the PNG file to write";
    return ExitUsage;
}

int take_output(const std::string& value, Invocation& into, std::string& error)
{
    into.output = value;
    if (!value.empty())
        return ExitOk;
    error = "--output needs a file";
    return ExitUsage;
}

int take_side(const std::string& value, const char* option, long min, int& side, std::string& error)
{
    long v = 0;
    // parse_count checks the upper end and `min` the lower: with a minimum of 400, "399" parses
    // but is refused here. `side` is written only on success, so a refused value leaves the
    // default in place.
    if (parse_count(value, plot_max_side, v) && v >= min) {
        side = static_cast<int>(v);
        return ExitOk;
    }
    error = std::string(option) + " needs a whole number of pixels from " + std::to_string(min) + " to " +
            std::to_string(plot_max_side);
    return ExitUsage;
}

int take_plot_seconds(const std::string& value, const char* option, std::optional<double>& into, std::string& error)
{
    double seconds = 0;
    if (parse_plot_seconds(value, seconds)) {
        // The optional is set only by a value that parsed; left empty it means no bound on that
        // side, and check_command compares the two ends only when both are set.
        into = seconds;
        return ExitOk;
    }
    error = std::string(option) + " needs seconds on the time axis, such as 90 or 90.5";
    return ExitUsage;
}

// A Convert is not told which option it serves, so this one and the three after it each supply the
// option's name, its limits and the field it fills.
int take_from(const std::string& value, Invocation& into, std::string& error)
{
    return take_plot_seconds(value, "--from", into.plot.from, error);
}

int take_to(const std::string& value, Invocation& into, std::string& error)
{
    return take_plot_seconds(value, "--to", into.plot.to, error);
}

int take_width(const std::string& value, Invocation& into, std::string& error)
{
    return take_side(value, "--width", plot_min_width, into.plot.width, error);
}

int take_height(const std::string& value, Invocation& into, std::string& error)
{
    return take_side(value, "--height", plot_min_height, into.plot.height, error);
}

// --- the commands' own options ---------------------------------------------

void log_options(CommandOptions& o, Invocation& into)
{
    o.value("--seconds", "N", "log N seconds, then end (default: until Ctrl-C)", take_seconds);
    o.value("-o,--output", "FILE",
            "the log file (default \"engine details.csv\" in the current directory)", take_output);
    o.flag("--force", "replace the log file and the snapshot if they exist (only regular files)", into.force);
    o.flag("--time", "add a first column time_s: seconds since logging began", into.time);
    o.value("--snapshot", "FILE.png", "at the end, the dashboard as PNG", take_snapshot);
}

void snapshot_options(CommandOptions& o, Invocation& into)
{
    o.argument("FILE.png", "the PNG file to write", into.file);
    o.value("--ticks", "N", "the ticks of 500 ms to run first (default 4)", take_ticks);
    o.flag("--force", "replace the PNG file if it exists (only a regular file)", into.force);
}

void plot_options(CommandOptions& o, Invocation& into)
{
    o.argument("LOG.csv", "the log to draw", into.plot.log);
    // The same take_output serves log and plot; the value lands in into.output, and check_command
    // hands it on to the plot's own settings.
    o.value("-o,--output", "OUT", "the picture: OUT.png or OUT.svg (default LOG.png)", take_output);
    o.value("--width", "W", "the width in pixels, 400 to 8000 (default 1200)", take_width);
    o.value("--height", "H", "the height in pixels, 500 to 8000 (default 1000); 8000 is more than a screen or a print shows",
            take_height);
    o.value("--from", "S", "draw the rows from S seconds on (the time axis's seconds)", take_from);
    o.value("--to", "S", "draw the rows up to S seconds", take_to);
    o.flag("--force", "replace the picture if it exists (only a regular file)", into.force);
}

void test_options(CommandOptions& o, Invocation& into)
{
    o.flag("--no-wait", "return once the ECU answered, not when the test is over", into.no_wait);
}

void help_options(CommandOptions& o, Invocation& into)
{
    o.argument("COMMAND", "the command to tell about", into.topic);
}

// The 16V ECU's own commands, run by the window.
constexpr unsigned Window16V = OpensPort | RunsWindow | Only16V;

const char* const actuator_note = "Asks first; a \"no\" sends nothing and exits 1.";
const char* const clear_note =
    "Asks first; a \"no\" sends nothing and exits 1. Then reads the RAM and EEPROM error bytes again and says "
    "whether the faults are gone; exits 1 when they are not, or when the ECU did not answer the clear request.";
const char* const test_note =
    "Asks first; a \"no\" sends nothing and exits 1. Then says whether the ECU answered (exit 1 when not) and "
    "waits for as long as the test runs, by the words of its question: on a terminal a countdown with the live "
    "values, elsewhere a line at the end. Ctrl-C ends the wait, not the ECU's test.";

// Each row gives the name, the summary, the longer description or null, the flags, the window's
// command or 0, the function adding options or null, and the function that runs it. The order here
// is the order in the help, and names must differ, as find_command and CLI11 look commands up by
// them. The vector is filled during static initialization, so initializers in other source files
// must not rely on commands().
const std::vector<Command> command_table = {
    {"log", "poll every 500 ms and write the live values to a CSV log",
     "N seconds or until Ctrl-C (which ends it with exit 0); then the dashboard as PNG if asked. An existing log "
     "or PNG is replaced only with --force; a 20V engine is refused, as it sends no live data. The status line on stderr is redrawn on a terminal; elsewhere it is printed "
     "once a minute (every tick with --verbose, never with --quiet), and the last one at the end.",
     OpensPort | RunsWindow | NeedsEngine | Needs16V, 0, log_options, run_log},
    {"snapshot", "the dashboard after N ticks as PNG",
     "An existing PNG is replaced only with --force.", OpensPort | RunsWindow | NeedsEngine, 0, snapshot_options,
     run_snapshot},
    {"ram", "the errors in the 16V ECU's RAM, on stdout", nullptr, Window16V | TakesJson, CmdRam, nullptr,
     run_readout_command},
    {"eeprom", "the errors in the 16V ECU's EEPROM, on stdout", nullptr, Window16V | TakesJson, CmdEeprom,
     nullptr, run_readout_command},
    {"ages", "the 16V error life counts, on stdout", nullptr, Window16V | TakesJson, CmdErrorAge, nullptr,
     run_readout_command},
    {"immobiliser", "the 16V immobiliser status bytes, on stdout", nullptr, Window16V | TakesJson,
     CmdImmobiliser, nullptr, run_readout_command},
    {"faults", "the 16V faults in words: RAM, stored faults, life counts", nullptr, Window16V | TakesJson, 0,
     nullptr, run_faults_command},
    {"clear", "clear the 16V error memory and read it again", clear_note, Window16V, CmdClearErrors, nullptr,
     run_clear_command},
    {"fuel-pump", "actuator test: the fuel pump", test_note, Window16V, CmdFuelPump, test_options, run_test_command},
    {"injector-sequence", "actuator test: the injectors in sequence", test_note, Window16V,
     CmdInjectorSequence, test_options, run_test_command},
    {"power-module-1", "actuator test: power module 1", test_note, Window16V, CmdPowerModule1, test_options,
     run_test_command},
    {"vae", "actuator test: the VAE", test_note, Window16V, CmdVae, test_options, run_test_command},
    {"overboost", "actuator test: the overboost valve", test_note, Window16V, CmdOverboost, test_options,
     run_test_command},
    {"power-module-2", "actuator test: power module 2", test_note, Window16V, CmdPowerModule2, test_options,
     run_test_command},
    {"injector-1", "actuator test: injector 1", test_note, Window16V, CmdInjector1, test_options, run_test_command},
    {"injector-2", "actuator test: injector 2", test_note, Window16V, CmdInjector2, test_options, run_test_command},
    {"injector-3", "actuator test: injector 3", test_note, Window16V, CmdInjector3, test_options, run_test_command},
    {"injector-4", "actuator test: injector 4", test_note, Window16V, CmdInjector4, test_options, run_test_command},
    {"rev-counter", "the rev counter test", actuator_note, Window16V, CmdRevCounter, nullptr, run_window_command},
    {"check", "try the cable and the port before driving",
     "One table per port, a row per check with ok, warn or fail and the figure: device and driver, exclusive use "
     "(who else holds the port), the rates 7680 and 4800 as the driver reports them, how the 5 baud wake-up is "
     "made (the driver's rate or break toggling) and why, the USB latency timer as found and as set. On the port named with --port also the echo, and with --engine a live poll (16V) or the wake-up "
     "(20V); it writes live-data requests only. Without --port every port listed is checked. With --json one "
     "object per port, a line each. Exit 0 when no check failed, 1 when one did.",
     OpensPort | TakesJson, 0, nullptr, run_check_command},
    {"plot", "a picture of a logged drive; opens no port",
     "The format follows the extension of OUT: .png or .svg. An existing picture is replaced only with --force.", 0,
     0, plot_options, run_plot_command},
    {"serve", "the workshop: a local server for the browser, with the live values, faults, tests and logs",
     "Prints the page's address with its token once: http://127.0.0.1:7680/?token=... (the next free port "
     "when 7680 is in use). Listens on 127.0.0.1 only unless --listen names another address. Runs until Ctrl-C; "
     "closing the page stops neither a log nor a test.",
     OpensPort | RunsWindow, 0, serve_options, run_serve},
    {"help", "this text, or the help of COMMAND", nullptr, 0, 0, help_options, run_help},
};

const char* const program_description =
    "The engine monitor without a display. Without --port the first serial device present is used, as the "
    "desktop program does at start-up.";

const char* const program_footer =
    "Message boxes are printed on stderr with their captions, the readouts' on stdout; a readout the ECU never "
    "answered exits 1. The 16V commands (the readouts, clear, the actuator tests, rev-counter) and log are refused "
    "with a 20V engine. With --engine 20v-turbo the identification the start-up read is printed on stdout.\n"
    "Exit codes: 0 done, 1 the command failed or a question was answered no, 2 bad usage, 3 no serial port, "
    "4 the port cannot be opened, 130 stopped by Ctrl-C (143 by SIGTERM); Ctrl-C is the normal end of log, "
    "which then exits 0.";

// --- help text --------------------------------------------------------------

// `text` in lines of at most `width` columns, each after `indent` spaces;
// "\n" starts a new paragraph.
std::string wrap(const std::string& text, std::size_t indent, std::size_t width = help_width)
{
    std::string out, line;
    std::size_t from = 0;
    // An empty line is written too, as the indent and a newline, which is how "\n\n" in a text
    // gives a blank line between paragraphs.
    auto flush = [&] {
        out += std::string(indent, ' ') + line + "\n";
        line.clear();
    };
    while (from < text.size()) {
        if (text[from] == '\n') {
            flush();
            ++from;
            continue;
        }
        // Spaces are dropped here and one is put back between words below, so runs of spaces
        // collapse and a line does not start with one.
        if (text[from] == ' ') {
            ++from;
            continue;
        }
        std::size_t end = text.find_first_of(" \n", from);
        std::string word = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        // The 1 is the space before the word. With indent 20 and 50 columns filled, a word of 9
        // just fits in 80 and one of 10 starts a new line. A word wider than the line is not cut:
        // it stands alone and sticks out.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width)
            flush();
        line += (line.empty() ? "" : " ") + word;
        from = end == std::string::npos ? text.size() : end;
    }
    if (!line.empty())
        flush();
    return out;
}

// A name and its text: the text beside the name from column `column`, or
// under it when the name is too long. A name wider than the help goes on
// over lines, the later ones indented further.
std::string entry(const std::string& name, const std::string& text, std::size_t column)
{
    std::string head = "  " + name;
    std::string body = wrap(text, column);
    // Two spaces at least must part name and text. The body starts with `column` spaces, so
    // cutting head.size() of them keeps the text in its column: at column 20, "  --json" replaces
    // the first 8. A name of 16 characters still fits beside the text, one of 17 goes above it.
    // `text` must hold at least one word, or the body is empty and substr throws.
    if (head.size() + 2 <= column)
        return head + body.substr(head.size());
    if (head.size() > help_width) {
        // wrap indents every line by 4; the first gets 2 instead, so the later ones stand further
        // in. The newline wrap ends with is taken off, because the return below adds its own.
        head = "  " + wrap(name, 4).substr(4);
        head.pop_back();
    }
    return head + "\n" + body;
}

bool takes_value(const CLI::Option* opt)
{
    // A flag expects no word, so its minimum is 0, while Cli11Options::value sets one expected
    // word and a type name. Besides the help, inline_values relies on this to refuse "--force=x".
    return opt->get_expected_min() > 0 && !opt->get_type_name().empty();
}

std::string option_name(const CLI::Option* opt)
{
    std::string name;
    // Short names come before long ones whatever order they were declared in: "-o,--output" with
    // the type name FILE becomes "-o, --output FILE".
    for (const std::string& s : opt->get_snames())
        name += (name.empty() ? "-" : ", -") + s;
    for (const std::string& l : opt->get_lnames())
        name += (name.empty() ? "--" : ", --") + l;
    if (takes_value(opt))
        name += " " + opt->get_type_name();
    return name;
}

// "[--seconds N]" for each option of `app`, then its arguments.
std::string synopsis(const CLI::App& app)
{
    std::string words = app.get_name();
    for (const CLI::Option* opt : app.get_options()) {
        // Arguments wait for the second loop so that they stand after the options, and the help
        // flag, which every command has, is left out.
        if (opt->get_positional() || opt == app.get_help_ptr())
            continue;
        // One name is enough here and the long one is preferred, so log's "-o,--output" shows as
        // "[--output FILE]". An option must have a short name if it has no long one.
        std::string name = opt->get_lnames().empty() ? "-" + opt->get_snames()[0] : "--" + opt->get_lnames()[0];
        if (takes_value(opt))
            name += " " + opt->get_type_name();
        words += " [" + name + "]";
    }
    // Only help can do without its argument, hence the brackets for it alone; check_command
    // insists on those of snapshot and plot.
    for (const CLI::Option* opt : app.get_options())
        if (opt->get_positional())
            words += std::string(" ") + (app.get_name() == "help" ? "[" + opt->get_name() + "]" : opt->get_name());
    return words;
}

std::string options_text(const CLI::App& app, std::size_t column)
{
    std::string out;
    // The help flag is kept in this list, unlike in command_help, so the program's help is where
    // "-h, --help" is explained.
    for (const CLI::Option* opt : app.get_options())
        if (!opt->get_positional())
            out += entry(option_name(opt), opt->get_description(), column);
    return out;
}

// --- CLI11 built from the table --------------------------------------------

struct ValueOption {
    CLI::Option* option;
    Convert convert;
};

// Lets the option functions in the table describe options without touching CLI11. It holds only
// references and may go as soon as the options are added: they live on in the App and in the list
// of values.
class Cli11Options : public CommandOptions {
public:
    Cli11Options(CLI::App& app, std::vector<ValueOption>& values) : app_(app), values_(values) {}
    void value(const char* names, const char* value_name, const char* help, Convert convert) override
    {
        CLI::Option* opt = app_.add_option(names)->description(help)->type_name(value_name)->expected(1);
        // TakeAll lets an option given twice through the parse with both values kept, so that
        // given_twice can name it in this program's own words.
        opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        values_.push_back({opt, convert});
    }
    void flag(const char* name, const char* help, bool& target) override { app_.add_flag(name, target, help); }
    void argument(const char* name, const char* help, std::string& target) override
    {
        app_.add_option(name, target, help);
    }

private:
    CLI::App& app_;
    std::vector<ValueOption>& values_;
};

// Replaces CLI11's help layout. The top App has no parent and gets the program's help; a command's
// App is looked up by its name. Neither help function calls App::help(), so building a new parser
// in there does not lead back here.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override
    {
        const Command* command = app->get_parent() ? find_command(app->get_name()) : nullptr;
        return command ? command_help(*command) : program_help();
    }
};

// CLI11 keeps references to quiet and verbose, and `values` points at options inside `app`, so the
// whole must stay at one address. make_parser returns it by unique_ptr for that reason: moving the
// pointer does not move the struct.
struct Parser {
    CLI::App app{program_description, "dashvane-cli"};
    std::vector<ValueOption> values;
    CLI::Option* version = nullptr;
    bool quiet = false, verbose = false;
};

std::unique_ptr<Parser> make_parser(Invocation& into)
{
    auto p = std::make_unique<Parser>();
    CLI::App& app = p->app;
    // Formatter, help flag and extras are set before any command is added, since a CLI11
    // subcommand copies these settings from its parent when it is created.
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_help_flag("-h,--help", "this text; after a command, the command's help");
    // Words CLI11 does not know are kept instead of failing the parse; parse_command_line goes
    // through them and tells an unknown option, an unknown command and a surplus argument apart.
    app.allow_extras();
    // The options are the "--" ones on every platform: CLI11 built for
    // Windows would read "/x.csv" as an option and refuse it.
    app.allow_windows_style_options(false);
    // None is allowed so that a missing command can be reported in the program's own words, and
    // --version needs none. With one at most, a command's name after the first is an ordinary
    // word, which lets "help log" take "log" as its argument.
    app.require_subcommand(0, 1);
    Cli11Options global(app, p->values);
    global.value("--port", "PATH", "the serial device (a USB adapter, the simulator's pty)", take_port);
    global.value("--engine", "ENGINE",
                 "16v-na, 16v-turbo, 20v-na or 20v-turbo; chosen first, as from the Engine menu (a 20V engine runs "
                 "its start-up)",
                 take_engine);
    global.value("--transcript", "FILE",
                 "every byte on the line both ways with its time, every rate change and purge, into FILE (for "
                 "the commands that run the window; it holds the ECU's identification and immobiliser bytes)",
                 take_transcript);
    global.flag("--yes", "answer yes to every question instead of asking", into.yes);
    global.flag("--json", "the readouts, or the check, as JSON on stdout", into.json);
    global.flag("--quiet", "no status line, only errors and the summary", p->quiet);
    global.flag("--verbose", "a status line for every tick", p->verbose);
    p->version = app.add_flag("--version", "the program's name and version");
    for (const Command& c : command_table) {
        CLI::App* sub = app.add_subcommand(c.name, c.summary);
        sub->allow_windows_style_options(false);
        // Sends options the command does not know up to the top App, so "log --port PATH" works as
        // well as "--port PATH log".
        sub->fallthrough();
        if (c.add_options) {
            Cli11Options own(*sub, p->values);
            c.add_options(own, into);
        }
    }
    return p;
}

// Prints the reason and gives back the exit code, so a check can report and end in one return
// statement.
int usage_error(const std::string& reason)
{
    std::fprintf(stderr, "dashvane-cli: %s (see --help)\n", reason.c_str());
    return ExitUsage;
}

// help takes any option (the rest of a command line it is put before).
int topic_known(const Invocation& o)
{
    if (!o.topic.empty() && !find_command(o.topic))
        return usage_error("help: no command called '" + o.topic + "'");
    return -1;
}

// What goes together and what does not, once every option is taken.
int check_command(Invocation& o, const Command& c, bool port_given)
{
    // A copy as std::string, because == between c.name and a literal would compare addresses, not
    // text.
    std::string name = c.name;
    if (name == "help")
        return topic_known(o);
    // Only the command line can trip this: environment_defaults leaves both alone for a command
    // that opens no port, so plot still runs in a shell where DASHVANE_PORT is set.
    if (!(c.flags & OpensPort) && (port_given || o.engine))
        return usage_error(std::string(c.name) + " opens no port: --port and --engine do not go with it");
    if (o.json && !(c.flags & TakesJson)) {
        // The names are gathered from the table, so the message follows when another command gets
        // the flag. Three takers read "a, b and c": nothing before the first, " and " before the
        // last, a comma before the others.
        std::string names;
        std::vector<const char*> takers;
        for (const Command& t : command_table)
            if (t.flags & TakesJson)
                takers.push_back(t.name);
        for (std::size_t i = 0; i < takers.size(); ++i)
            names += std::string(i == 0 ? "" : i + 1 == takers.size() ? " and " : ", ") + takers[i];
        return usage_error("--json goes with " + names);
    }
    if (!o.transcript.empty() && !(c.flags & RunsWindow))
        return usage_error(std::string("--transcript goes with the commands that run the window, not ") + c.name);
    if ((c.flags & NeedsEngine) && !o.engine)
        return usage_error(std::string(c.name) + " needs --engine");
    // Null when there is no engine to judge by, and then both tests below pass. For log that case
    // has already ended at NeedsEngine; a command such as ram goes on without one.
    const Engine* engine = engine_by_command(o.engine);
    if ((c.flags & Needs16V) && engine && !engine->live_data) {
        std::fprintf(stderr, "dashvane-cli: %s needs a 16V engine; a 20V ECU sends no live data\n", c.name);
        return ExitUsage;
    }
    if ((c.flags & Only16V) && engine && !engine->dialogue_16v) {
        std::fprintf(stderr, "dashvane-cli: %s is a 16V command; the %s engine does not have it\n", c.name,
                     engine->name);
        return ExitUsage;
    }
    // The argument is not marked as required in CLI11, so a missing one shows up only as an empty
    // string.
    if (name == "snapshot" && o.file.empty())
        return usage_error("snapshot needs the PNG file to write");
    if (name == "plot") {
        if (o.plot.log.empty())
            return usage_error("plot needs the log file to draw");
        // run_plot_command passes on only in.plot, so the shared output and force have to be
        // copied into it here.
        o.plot.output = o.output;
        o.plot.force = o.force;
        // `out` serves the check of the extension only; plot.output stays empty when no --output
        // was given.
        std::string out = o.plot.output.empty() ? default_plot_path(o.plot.log) : o.plot.output;
        if (picture_format(out) == PictureFormat::Unknown)
            return usage_error("plot writes .png or .svg, not '" + out + "'");
        // Written as "not less than", so equal ends are refused too: from 90 to 90 fails just as
        // from 90 to 60 does.
        if (o.plot.from && o.plot.to && !(*o.plot.from < *o.plot.to))
            return usage_error("--from must come before --to");
    }
    if (name == "log" && o.output.empty())
        o.output = default_log_file_name;
    return -1;
}

// DASHVANE_PORT and DASHVANE_ENGINE stand for --port and --engine where a
// command opens the port and the option was not given; empty is unset.
int environment_defaults(Invocation& into, const Command& c, bool& port_given)
{
    if (!(c.flags & OpensPort))
        return -1;
    // `given` is copied when the table below is built, so setting port_given inside the loop does
    // not change what the loop itself skips.
    struct Default {
        const char* variable;
        const char* option;
        bool given;
        Convert convert;
    };
    const Default defaults[] = {
        {"DASHVANE_PORT", "--port", port_given, take_port},
        {"DASHVANE_ENGINE", "--engine", into.engine != 0, take_engine},
    };
    for (const Default& d : defaults) {
        const char* value = std::getenv(d.variable);
        if (d.given || !value || !*value)
            continue;
        std::string error;
        int code = d.convert(value, into, error);
        // Messages that start with the option get the variable's name instead: "--engine is one of
        // ..." becomes "DASHVANE_ENGINE is one of ...". One such as "cannot open the port: ..."
        // has no option in front and stays as it is.
        if (code != ExitOk) {
            // The option's message, naming where the value came from.
            if (error.rfind(d.option, 0) == 0)
                error = std::string(d.variable) + error.substr(std::strlen(d.option));
            if (code == ExitUsage)
                return usage_error(error);
            std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
            return code;
        }
        if (d.convert == take_port)
            port_given = true;
    }
    return -1;
}

} // namespace

const std::vector<Command>& commands()
{
    return command_table;
}

// Matches the whole name, case included, and gives null for an unknown one. The pointer leads into
// the constant table and stays good while the program runs.
const Command* find_command(const std::string& name)
{
    for (const Command& c : command_table)
        if (name == c.name)
            return &c;
    return nullptr;
}

std::string program_help()
{
    // The parser is built only to read names and descriptions from; it needs an Invocation to bind
    // to, and this one is thrown away.
    Invocation scratch;
    std::unique_ptr<Parser> p = make_parser(scratch);
    std::string out = "Usage: dashvane-cli [OPTION]... COMMAND [ARG]...\n\n" + wrap(program_description, 0) +
                      "\nOptions (before or after the command):\n" + options_text(p->app, 20) + "\nCommands:\n";
    // An empty filter makes CLI11 return every command; get_subcommands() without an argument
    // would give only those found by a parse, and none has run on this parser.
    for (const CLI::App* sub : p->app.get_subcommands({}))
        out += entry(synopsis(*sub), sub->get_description(), 24);
    out += "\nEnvironment (an option given wins):\n" +
           entry("DASHVANE_PORT", "the port when --port is not given", 20) +
           entry("DASHVANE_ENGINE", "the engine when --engine is not given", 20);
    out += "\n\"dashvane-cli COMMAND --help\" or \"dashvane-cli help COMMAND\" tells more of one.\n\n";
    out += wrap(program_footer, 0);
    return out;
}

std::string command_help(const Command& command)
{
    Invocation scratch;
    std::unique_ptr<Parser> p = make_parser(scratch);
    // get_subcommand throws for a name it does not know, so `command` has to be a row of the
    // table.
    const CLI::App* sub = p->app.get_subcommand(command.name);
    std::string summary = command.summary;
    // toupper is undefined for negative values, which a plain char can have; hence the detour
    // through unsigned char.
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    std::string out = wrap(std::string("Usage: dashvane-cli [OPTION]... ") + synopsis(*sub), 0) + "\n" +
                      wrap(summary + ".", 0);
    if (command.description)
        out += "\n" + wrap(command.description, 0);
    std::string args;
    for (const CLI::Option* opt : sub->get_options())
        if (opt->get_positional())
            args += entry(opt->get_name(), opt->get_description(), 20);
    if (!args.empty())
        out += "\nArguments:\n" + args;
    std::string own;
    // `sub` holds only the command's own options. The global ones belong to the top App, and the
    // closing sentence points to them.
    for (const CLI::Option* opt : sub->get_options())
        if (!opt->get_positional() && opt != sub->get_help_ptr())
            own += entry(option_name(opt), opt->get_description(), 20);
    if (!own.empty())
        out += "\nOptions:\n" + own;
    out += "\n" + wrap("The options of \"dashvane-cli --help\" (--port, --engine, ...) go before or after the "
                       "command.",
                       0);
    return out;
}

namespace {

// The option of `app` or of one of its commands called `name` ("--force",
// "-o"); the names mean the same under every command.
const CLI::Option* find_option(const CLI::App& app, const std::string& name)
{
    // Every command is searched, not just the one meant, because this runs before the parse, when
    // the command is not yet known.
    if (const CLI::Option* opt = app.get_option_no_throw(name))
        return opt;
    for (const CLI::App* sub : app.get_subcommands({}))
        if (const CLI::Option* opt = sub->get_option_no_throw(name))
            return opt;
    return nullptr;
}

// The words for CLI11, last first. CLI11 reads "--opt=" as "--opt" and
// takes the next word as its value, and "-o=x" as the value "=x"; a value
// after "=" is the value here, empty or not. A flag takes none.
int inline_values(int argc, char** argv, const CLI::App& app, std::vector<std::string>& words)
{
    words.clear();
    bool after_mark = false;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // From "--" on, words are passed through untouched, so a later "--output=x" is not split.
        // The mark itself is passed on as well.
        after_mark = after_mark || word == "--";
        std::string::size_type eq = word.find('=');
        bool is_long = word.size() > 2 && word.compare(0, 2, "--") == 0;
        // An "=" at index 2 means a one-letter option, as in "-o=x". In "-ofile=a.csv" it stands
        // at 7, so the word goes to CLI11 whole and the "=" stays part of the file's name.
        bool is_short = !is_long && word.size() > 2 && word[0] == '-' && word[1] != '-' && eq == 2;
        const CLI::Option* opt =
            after_mark || eq == std::string::npos || !(is_long || is_short) ? nullptr : find_option(app, word.substr(0, eq));
        // An unknown "--foo=1" is kept in one piece, so the later message quotes it as it was
        // typed.
        if (!opt || opt->get_positional()) {
            words.push_back(word);
            continue;
        }
        if (!takes_value(opt))
            return usage_error(word.substr(0, eq) + " takes no value");
        // Split at the first "=", so "--output=a=b.csv" gives "--output" and "a=b.csv".
        // "--output=" gives an empty second word, which reaches take_output and gets its message
        // about the missing file.
        words.push_back(word.substr(0, eq));
        words.push_back(word.substr(eq + 1));
    }
    std::reverse(words.begin(), words.end());
    return -1;
}

// Any option or flag given twice, said by its long name.
int given_twice(const CLI::App& app)
{
    // The top App is added to all the commands' Apps; options of a command that was not chosen
    // count 0. Two names of one option add up, so "-o a --output b" is reported as "--output given
    // twice".
    std::vector<const CLI::App*> apps = app.get_subcommands({});
    apps.push_back(&app);
    for (const CLI::App* a : apps)
        for (const CLI::Option* opt : a->get_options())
            if (!opt->get_positional() && opt->count() > 1)
                return usage_error((opt->get_lnames().empty() ? "-" + opt->get_snames()[0]
                                                              : "--" + opt->get_lnames()[0]) +
                                   " given twice");
    return -1;
}

} // namespace

// Returns -1 when `command` is set and ready to run, otherwise the exit code to end with,
// everything having been printed. `into` may be partly filled in that case, and `command` is
// untouched if the end comes before the chosen command is looked up.
int parse_command_line(int argc, char** argv, Invocation& into, const Command*& command)
{
    std::unique_ptr<Parser> p = make_parser(into);
    CLI::App& app = p->app;
    std::vector<std::string> words;
    int inline_code = inline_values(argc, argv, app, words);
    if (inline_code >= 0)
        return inline_code;
    // CallForHelp derives from ParseError, so it must be caught first or asking for help would end
    // as bad usage. The values are not converted yet: "log --seconds 0 --help" prints the help,
    // not the complaint about 0.
    try {
        app.parse(words);
    } catch (const CLI::CallForHelp&) {
        // CLI11 hands help() on to the command found in the parse, so "log --help" prints the help
        // of log.
        std::fputs(app.help().c_str(), stdout);
        return ExitOk;
    } catch (const CLI::ParseError& e) {
        // "--port: 1 required PATH missing" said as the other messages are
        std::string text = e.what();
        // ": 1 required " has 13 characters. In "--port: 1 required PATH missing" the colon is at
        // 6 and " missing" at 23, so 4 characters are taken from 19 on, giving "--port needs
        // PATH". A message of another shape is printed unchanged.
        std::string::size_type colon = text.find(": 1 required "), missing = text.rfind(" missing");
        if (colon != std::string::npos && missing != std::string::npos && missing > colon + 13)
            text = text.substr(0, colon) + " needs " + text.substr(colon + 13, missing - colon - 13);
        return usage_error(text);
    }
    // Asked before the checks for duplicates, values and a missing command, so that "--version"
    // works alone.
    if (p->version->count()) {
        std::printf("dashvane-cli %s\n", DASHVANE_VERSION);
        return ExitOk;
    }
    int twice = given_twice(app);
    if (twice >= 0)
        return twice;
    // The values are converted in the order make_parser added them, not the order typed: with both
    // wrong, --port is reported before --engine. given_twice has ruled out a second result, so the
    // first is the only one.
    for (const ValueOption& v : p->values) {
        if (v.option->count() == 0)
            continue;
        std::string error;
        int code = v.convert(v.option->results()[0], into, error);
        // Only bad usage gets the pointer to --help; a port that cannot be opened is reported
        // without it and keeps its own code.
        if (code == ExitUsage)
            return usage_error(error);
        if (code != ExitOk) {
            std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
            return code;
        }
    }

    std::vector<CLI::App*> chosen = app.get_subcommands();
    command = chosen.empty() ? nullptr : find_command(chosen[0]->get_name());
    bool after_mark = false;
    // Anything left over is an error except the first "--", and the first such word ends the run.
    // Without a command it is taken for a mistyped one: "lgo" gives "unknown command 'lgo'". After
    // "--" a word like "-x" is no longer an option, and a lone "-" is not one either.
    for (const std::string& word : app.remaining(true)) {
        if (word == "--" && !after_mark) {
            after_mark = true;
            continue;
        }
        if (!after_mark && word.size() > 1 && word[0] == '-')
            return usage_error("unknown option '" + word + "'");
        if (!command)
            return usage_error("unknown command '" + word + "'");
        return usage_error("unexpected argument '" + word + "'");
    }
    if (!command)
        return usage_error("no command given");
    if (p->quiet && p->verbose)
        return usage_error("--quiet and --verbose do not go together");
    into.verbosity = p->quiet ? Verbosity::Quiet : p->verbose ? Verbosity::Verbose : Verbosity::Normal;
    bool port_given = false;
    for (const ValueOption& v : p->values)
        if (v.convert == take_port && v.option->count())
            port_given = true;
    // The order matters: after the options, so that one given wins over the environment, and
    // before check_command, so that DASHVANE_ENGINE can satisfy a command that needs an engine.
    int code = environment_defaults(into, *command, port_given);
    if (code >= 0)
        return code;
    return check_command(into, *command, port_given);
}

int run_help(const Invocation& in, const Command&)
{
    // An unknown topic has already been refused by topic_known, so null means here that no command
    // was named.
    const Command* topic = in.topic.empty() ? nullptr : find_command(in.topic);
    std::fputs((topic ? command_help(*topic) : program_help()).c_str(), stdout);
    return ExitOk;
}

int run_plot_command(const Invocation& in, const Command&)
{
    return run_plot(in.plot);
}

// dashvane-cli's commands: one table, each command with its options, its
// help text and the function that runs it. The parser (CLI11), the usage
// text, the per-command help and the shell completion are all made from it.
#pragma once

#include <string>
#include <vector>

#include "plot_command.h"
#include "serve_command.h"
#include "status_pace.h"

class CommandOptions;

enum ExitCode {
    ExitOk = 0,
    ExitFailed = 1,  // the command could not do its work, or was declined
    ExitUsage = 2,   // a bad option or command
    ExitNoPort = 3,  // no serial port at all
    ExitPortOpen = 4 // the port could not be opened
};

// What the command line asked for.
struct Invocation {
    std::string port;
    unsigned engine = 0; // its menu command, 0 for none
    bool yes = false;
    bool json = false;
    Verbosity verbosity = Verbosity::Normal;
    std::string output; // log --output, plot -o
    bool force = false; // log, plot
    bool time = false;  // log
    std::string file;   // snapshot, and log --snapshot
    long seconds = 0;   // log: 0 until interrupted
    long ticks = 4;     // snapshot
    PlotRequest plot;
    ServeRequest serve;
    std::string topic;  // help COMMAND
    bool no_wait = false; // the actuator tests
    std::string transcript; // --transcript FILE
};

// What a command's options do with their text: an exit code (0 when
// taken) and, when not, the one-line reason.
using Convert = int (*)(const std::string& value, Invocation& into, std::string& error);

// What a command declares of itself in the table (commands.cpp builds it
// on CLI11).
class CommandOptions {
public:
    virtual ~CommandOptions() = default;
    // An option with a value ("--name V", "--name=V"), taken by `convert`
    // after the parse, so a second one is refused and every message is ours.
    virtual void value(const char* names, const char* value_name, const char* help, Convert convert) = 0;
    virtual void flag(const char* name, const char* help, bool& target) = 0;
    // A word the command needs (a file), in the order declared.
    virtual void argument(const char* name, const char* help, std::string& target) = 0;
};

struct Command;
using RunCommand = int (*)(const Invocation&, const Command&);

enum CommandFlags : unsigned {
    OpensPort = 1,   // --port and --engine go with it
    Only16V = 2,     // refused with a 20V engine before a byte is sent
    TakesJson = 4,   // --json goes with it
    NeedsEngine = 8, // refused without --engine
    // Runs the window: Ctrl-C is caught and ends the core's call under way,
    // so the log is closed whole. Without it Ctrl-C ends the program at
    // once (the check, the plot: no file to finish).
    RunsWindow = 16,
    Needs16V = 32, // the live values: refused with a 20V engine, which has none
};

struct Command {
    const char* name;
    const char* summary;     // the line of the command list; the first of its own help
    const char* description; // more for its own help and the manual, or null
    unsigned flags;
    unsigned menu_command;   // the window's command it sends, 0 for the program's own
    void (*add_options)(CommandOptions& options, Invocation& into); // null: none
    RunCommand run;
};

const std::vector<Command>& commands();
const Command* find_command(const std::string& name);

// Parses the command line into `into`. Returns -1 with `command` set when
// the program is to go on, else the exit code (after --help, --version, or
// a one-line message on stderr).
int parse_command_line(int argc, char** argv, Invocation& into, const Command*& command);

// The help texts, within 80 columns: the program's, or one command's.
std::string program_help();
std::string command_help(const Command& command);

// The run_ functions of the table, defined with the work they do.
int run_window_command(const Invocation& in, const Command& command); // session.cpp
int run_log(const Invocation& in, const Command& command);            // session.cpp
int run_snapshot(const Invocation& in, const Command& command);       // session.cpp
int run_readout_command(const Invocation& in, const Command& command); // session.cpp
int run_check_command(const Invocation& in, const Command& command);  // session.cpp
int run_plot_command(const Invocation& in, const Command& command);
int run_serve(const Invocation& in, const Command& command);           // serve_command.cpp
void serve_options(CommandOptions& options, Invocation& into);         // serve_command.cpp
int run_help(const Invocation& in, const Command& command);

// dashvane: the dashboard on the Linux desktop.
#include <gtk/gtk.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/engine_variant.h"
#include "command_line.h"
#include "dashvane_version.h"
#include "gtk_window_host.h"
#include "line_status.h"
#include "posix/file_sync_posix.h"
#include "program_status.h"
#include "posix/posix_devices.h"
#include "serial/serial_line.h"
#include "transcript.h"
#include "transcript_file.h"

namespace {

const char* description =
    "The engine monitor on the desktop. The port drop-down lists the serial\n"
    "devices present (USB adapters and on-board ports), plus each device named\n"
    "with --port, such as the pseudo-terminal of dashvane-ecusim; these come\n"
    "first, and the first entry is opened at start-up.\n";
const char* footer = "Without a display, dashvane-cli does the same work headless.\n";

struct Options {
    std::vector<std::string> ports;
    unsigned engine = 0; // the engine's menu command
    std::string transcript;
    bool trace = false;
};

// An option with a value: `take` puts it into the options, or says why not.
struct ValueOption {
    const char* name;
    const char* value_name;
    const char* help; // a line of the usage per line
    bool repeats;     // else refused when given twice
    std::string (*take)(const std::string& value, Options& into);
};

std::string take_port(const std::string& value, Options& into)
{
    if (value.empty())
        return "--port needs a device path";
    into.ports.push_back(absolute_path(value));
    std::string problem = port_path_problem(into.ports.back());
    return problem.empty() ? "" : "--port: " + problem;
}

std::string take_engine(const std::string& value, Options& into)
{
    const Engine* engine = engine_by_name(value);
    into.engine = engine ? engine->command : 0;
    return engine ? "" : "--engine is one of " + engine_names();
}

std::string take_transcript(const std::string& value, Options& into)
{
    into.transcript = value;
    return value.empty() ? "--transcript needs a file" : "";
}

// Every option once: its name, its value, its help, and where it goes.
const ValueOption value_options[] = {
    {"--port", "PATH", "also offer this device (repeatable)", true, take_port},
    {"--engine", "ENGINE", "16v-na, 16v-turbo, 20v-na or 20v-turbo: chosen at\nstart-up, as from the Engine menu", false,
     take_engine},
    {"--transcript", "FILE",
     "every byte on the line both ways with its time,\nevery rate change and purge, into FILE (it holds the\n"
     "ECU's identification and immobiliser bytes)",
     false, take_transcript},
};

struct Parser {
    CLI::App app{description, "dashvane"};
    std::vector<CLI::Option*> values; // those of value_options, in order
    CLI::Option* version = nullptr;

    explicit Parser(Options& o)
    {
        app.set_help_flag("-h,--help", "this text");
        app.allow_extras();
        for (const ValueOption& v : value_options)
            values.push_back(app.add_option(v.name)->description(v.help)->type_name(v.value_name)->expected(1)
                                 ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
        app.add_flag("--trace", o.trace,
                     "print the title, the port list, the check marks and\n"
                     "the message boxes on stderr as they change")
            ->disable_flag_override();
        version = app.add_flag("--version", "the program's name and version")->disable_flag_override();
        // The help last but for the version, as the usage has always had it.
        app.get_help_ptr()->description("this text")->disable_flag_override();
    }

    // The usage, made from the options: a line each, a value's help under
    // its text.
    std::string usage() const
    {
        std::string head = "Usage: dashvane", lines;
        auto line = [&](const CLI::Option* opt) {
            std::string name = "--" + opt->get_lnames()[0];
            if (opt->get_expected_min() > 0)
                name += " " + opt->get_type_name();
            std::string help = opt->get_description();
            for (std::string::size_type at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
                help.insert(at + 1, 19, ' ');
            lines += "  " + name + std::string(name.size() < 15 ? 17 - name.size() : 2, ' ') + help + "\n";
            return name;
        };
        for (const CLI::Option* opt : app.get_options()) {
            if (opt == app.get_help_ptr() || opt == version)
                continue;
            std::string name = line(opt);
            auto v = std::find(values.begin(), values.end(), opt);
            head += " [" + name + "]" + (v != values.end() && value_options[v - values.begin()].repeats ? "..." : "");
        }
        line(app.get_help_ptr());
        line(version);
        return head + "\n\n" + app.get_description() + "\n" + lines + "\n" + footer;
    }
};

// 0 to go on, -1 when the help or the version was asked for (and printed),
// else the exit code of an unusable command line, told on stderr.
int parse_options(int argc, char** argv, Options& into)
{
    auto refuse = [](const std::string& what) {
        std::fprintf(stderr, "dashvane: %s (see --help)\n", what.c_str());
        return 2;
    };
    Parser p(into);
    try {
        p.app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(p.usage().c_str(), stdout);
        return -1;
    } catch (const CLI::ParseError& e) {
        // "--port: 1 required PATH missing": the option's own word for no value
        std::string text = e.what();
        for (const ValueOption& v : value_options)
            if (text.rfind(std::string(v.name) + ": ", 0) == 0 && text.find(" missing") != std::string::npos)
                return refuse(v.take("", into));
        // "trace was given a disallowed flag override": a flag takes no value
        std::string::size_type given = text.find(" was given a disallowed flag override");
        for (int i = 1; given != std::string::npos && i < argc; ++i)
            if (std::string(argv[i]).rfind("--" + text.substr(0, given) + "=", 0) == 0)
                return refuse("unknown argument '" + std::string(argv[i]) + "'");
        return refuse(text);
    }
    if (p.version->count()) {
        std::printf("dashvane %s\n", DASHVANE_VERSION);
        return -1;
    }
    for (std::size_t i = 0; i < p.values.size(); ++i)
        if (!value_options[i].repeats && p.values[i]->count() > 1)
            return refuse(std::string(value_options[i].name) + " given twice");
    std::vector<std::string> extras = p.app.remaining();
    if (!extras.empty())
        return refuse("unknown argument '" + extras[0] + "'");
    for (std::size_t i = 0; i < p.values.size(); ++i)
        for (const std::string& value : p.values[i]->results()) {
            std::string error = value_options[i].take(value, into);
            if (!error.empty())
                return refuse(error);
        }
    return 0;
}

// What the line could not do (a rate the driver cannot make), told once.
void show_line_notice(const std::string& text)
{
    std::fprintf(stderr, "dashvane: %s\n", text.c_str());
}

// --transcript FILE: opened before the port, closed after it.
class GtkTranscript {
public:
    bool start(const std::string& path)
    {
        if (path.empty())
            return true;
        std::string error;
        std::FILE* file = open_transcript_file(path, error);
        if (!file) {
            std::fprintf(stderr, "dashvane: %s\n", error.c_str());
            return false;
        }
        path_ = path;
        writer_ = std::make_unique<TranscriptWriter>(file, sync_);
        return true;
    }
    LineDevices& devices(LineDevices& inner)
    {
        if (!writer_)
            return inner;
        devices_ = std::make_unique<TranscriptDevices>(inner, *writer_);
        return *devices_;
    }
    bool finish()
    {
        if (!writer_)
            return true;
        close_serial_port();
        writer_->finish();
        if (writer_->lines_lost() == 0)
            return true;
        std::fprintf(stderr, "dashvane: the transcript %s lacks its last %ld lines, which could not be written: %s\n",
                     path_.c_str(), writer_->lines_lost(), sync_.write_error().c_str());
        return false;
    }

private:
    std::string path_;
    PosixFileSync sync_;
    std::unique_ptr<TranscriptWriter> writer_;
    std::unique_ptr<TranscriptDevices> devices_;
};

// GTK's own options first, without the display, so a bad argument is told
// as such also where there is none; then ours. As parse_options.
int take_command_line(int& argc, char**& argv, Options& options)
{
    if (!gtk_parse_args(&argc, &argv)) {
        std::fprintf(stderr, "dashvane: bad GTK option (see --help-gtk)\n");
        return 2;
    }
    return parse_options(argc, argv, options);
}

// False, told, where there is no display.
bool open_display(int& argc, char**& argv)
{
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "dashvane: cannot open the display (is DISPLAY set?); dashvane-cli needs none\n");
        return false;
    }
    // GTK takes the user's locale. Numbers keep the point: with a decimal
    // comma the log's rows would split into extra columns and the gauges
    // would read "12,5 deg".
    std::setlocale(LC_NUMERIC, "C");
    return true;
}

// The ports the window offers, watched; what the line could not do (a
// rate the driver cannot make) on stderr and in the status line.
struct DesktopLine {
    PosixLineDevices devices;
    LineStatus status;
    std::unique_ptr<WatchedDevices> watched;

    explicit DesktopLine(const std::vector<std::string>& ports) : devices(ports)
    {
        devices.set_notice([this](const std::string& text) {
            show_line_notice(text);
            status.set_notice(text);
        });
        devices.set_port_options({&status});
        watched = std::make_unique<WatchedDevices>(devices, status);
    }
};

// The window until it ends, its status line told of the line and the
// log: the exit code.
int run_window(const Options& options, LineStatus& line_status, StatusFileSync& file_sync)
{
    ProgramStatus program_status;
    GtkWindowHost host(options.trace);
    auto show_status = [&] {
        host.set_status(program_status.text(line_status.text(), line_status.lost(), file_sync));
    };
    line_status.on_change = show_status;
    host.after_event = show_status;
    int code = host.run(options.engine);
    line_status.on_change = nullptr;
    host.after_event = nullptr;
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    // The dashboard is drawn with cairo alone: without GL GDK maps no
    // Mesa, which is most of the program's memory. The user's setting wins.
    setenv("GDK_GL", "disable", 0);
    Options options;
    if (int code = take_command_line(argc, argv, options))
        return code < 0 ? 0 : code;
    if (!open_display(argc, argv))
        return 1;
    // The ports, the transcript of what goes over the line, the log's file.
    DesktopLine line(options.ports);
    GtkTranscript transcript;
    if (!transcript.start(options.transcript))
        return 1;
    line_devices = &transcript.devices(*line.watched);
    StatusFileSync file_sync;
    log_file_sync = &file_sync;
    int code = run_window(options, line.status, file_sync);
    if (!transcript.finish() && code == 0)
        code = 1;
    line_devices = nullptr;
    log_file_sync = nullptr;
    return code;
}

// dashvane: the dashboard on the Linux desktop.
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "dashvane_version.h"
#include "gtk_window_host.h"
#include "line_status.h"
#include "posix/file_sync_posix.h"
#include "posix/posix_devices.h"
#include "serial/serial_line.h"
#include "transcript.h"
#include "transcript_file.h"

namespace {

const char* usage =
    "Usage: dashvane [--port PATH]... [--engine ENGINE] [--transcript FILE] [--trace]\n"
    "\n"
    "The engine monitor on the desktop. The port drop-down lists the serial\n"
    "devices present (USB adapters and on-board ports), plus each device named\n"
    "with --port, such as the pseudo-terminal of dashvane-ecusim; these come\n"
    "first, and the first entry is opened at start-up.\n"
    "\n"
    "  --port PATH      also offer this device (repeatable)\n"
    "  --engine ENGINE  16v-na, 16v-turbo, 20v-na or 20v-turbo: chosen at\n"
    "                   start-up, as from the Engine menu\n"
    "  --transcript FILE  every byte on the line both ways with its time,\n"
    "                   every rate change and purge, into FILE (it holds the\n"
    "                   ECU's identification and immobiliser bytes)\n"
    "  --trace          print the title, the port list, the check marks and\n"
    "                   the message boxes on stderr as they change\n"
    "  --help           this text\n"
    "  --version        the program's name and version\n"
    "\n"
    "Without a display, dashvane-cli does the same work headless.\n";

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

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("dashvane %s\n", DASHVANE_VERSION);
            return 0;
        }
    }
    // The dashboard is drawn with cairo alone: without GL GDK maps no
    // Mesa, which is most of the program's memory. The user's setting wins.
    setenv("GDK_GL", "disable", 0);
    // GTK's own options first, without the display, so a bad argument is
    // told as such also where there is none.
    if (!gtk_parse_args(&argc, &argv)) {
        std::fprintf(stderr, "dashvane: bad GTK option (see --help-gtk)\n");
        return 2;
    }
    std::vector<std::string> ports;
    bool trace = false;
    unsigned engine = 0;
    std::string transcript_path;
    if (const char* twice = repeated_option(argc, argv, {"--engine", "--transcript"}, {"--port"})) {
        std::fprintf(stderr, "dashvane: %s given twice (see --help)\n", twice);
        return 2;
    }
    for (int i = 1; i < argc;) {
        std::string value;
        bool missing = false;
        if (take_option(argc, argv, i, "--port", value, missing)) {
            if (missing) {
                std::fprintf(stderr, "dashvane: --port needs a device path (see --help)\n");
                return 2;
            }
            ports.push_back(absolute_path(value));
            std::string problem = port_path_problem(ports.back());
            if (!problem.empty()) {
                std::fprintf(stderr, "dashvane: --port: %s (see --help)\n", problem.c_str());
                return 2;
            }
        } else if (take_option(argc, argv, i, "--engine", value, missing)) {
            engine = engine_command(value);
            if (!engine) {
                std::fprintf(stderr, "dashvane: --engine is one of %s (see --help)\n", engine_names);
                return 2;
            }
        } else if (take_option(argc, argv, i, "--transcript", value, missing)) {
            if (missing || value.empty()) {
                std::fprintf(stderr, "dashvane: --transcript needs a file (see --help)\n");
                return 2;
            }
            transcript_path = value;
        } else if (std::strcmp(argv[i], "--trace") == 0) {
            trace = true;
            ++i;
        } else {
            std::fprintf(stderr, "dashvane: unknown argument '%s' (see --help)\n", argv[i]);
            return 2;
        }
    }

    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "dashvane: cannot open the display (is DISPLAY set?); dashvane-cli needs none\n");
        return 1;
    }
    // GTK takes the user's locale. Numbers keep the point: with a decimal
    // comma the log's rows would split into extra columns and the gauges
    // would read "12,5 deg".
    std::setlocale(LC_NUMERIC, "C");

    PosixLineDevices devices(ports);
    LineStatus line_status;
    // What the line could not do (a rate the driver cannot make): on stderr
    // and in the status line.
    devices.set_notice([&](const std::string& text) {
        show_line_notice(text);
        line_status.set_notice(text);
    });
    devices.set_port_options({&line_status});
    WatchedDevices watched(devices, line_status);
    GtkTranscript transcript;
    if (!transcript.start(transcript_path))
        return 1;
    line_devices = &transcript.devices(watched);
    PosixFileSync file_sync;
    log_file_sync = &file_sync;
    int code;
    {
        GtkWindowHost host(trace);
        line_status.on_change = [&] { host.set_status(line_status.text()); };
        file_sync.refused = [&](const std::string& why) { host.set_status(why); };
        code = host.run(engine);
        line_status.on_change = nullptr;
        file_sync.refused = nullptr;
    }
    if (!transcript.finish() && code == 0)
        code = 1;
    line_devices = nullptr;
    log_file_sync = nullptr;
    return code;
}

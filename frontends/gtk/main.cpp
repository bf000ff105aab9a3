// dashvane: the dashboard on the Linux desktop.
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "dashvane_version.h"
#include "gtk_window_host.h"
#include "line_status.h"
#include "posix/file_sync_posix.h"
#include "posix/posix_devices.h"
#include "serial/serial_line.h"

namespace {

const char* usage =
    "Usage: dashvane [--port PATH]... [--engine ENGINE] [--trace]\n"
    "\n"
    "The engine monitor on the desktop. The port drop-down lists the serial\n"
    "devices present (USB adapters and on-board ports), plus each device named\n"
    "with --port, such as the pseudo-terminal of dashvane-ecusim; these come\n"
    "first, and the first entry is opened at start-up.\n"
    "\n"
    "  --port PATH      also offer this device (repeatable)\n"
    "  --engine ENGINE  16v-na, 16v-turbo, 20v-na or 20v-turbo: chosen at\n"
    "                   start-up, as from the Engine menu\n"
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
    if (const char* twice = repeated_option(argc, argv, {"--engine"}, {"--port"})) {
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
    line_devices = &watched;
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
    line_devices = nullptr;
    log_file_sync = nullptr;
    return code;
}

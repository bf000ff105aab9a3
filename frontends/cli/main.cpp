// dashvane-cli: the engine monitor without a display, for a laptop or a
// small board in the car, and for scripts. The commands and their options
// are the table of commands.cpp: here they are parsed and run.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "stop_handle.h"

int main(int argc, char** argv)
{
    Invocation invocation;
    const Command* command = nullptr;
    int code = parse_command_line(argc, argv, invocation, command);
    if (code >= 0)
        return code;

    if ((command->flags & RunsWindow) && !install_stop_signals()) {
        std::fprintf(stderr, "dashvane-cli: cannot set up Ctrl-C: %s\n", std::strerror(errno));
        return ExitFailed;
    }
    return command->run(invocation, *command);
}

/*
 * Helpers that read command-line words by plain string comparison and report failure through their
 * results, printing nothing.
 */
#include "command_line.h"

#include <cstring>
#include <unistd.h>

#include "app/command_ids.h"

std::string absolute_path(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[4096];
    // With no current directory to be had, the relative path goes back unchanged.
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

bool take_option(int argc, char** argv, int& i, const char* name, std::string& value, bool& missing)
{
    std::size_t n = std::strlen(name);
    const char* arg = argv[i];
    missing = false;
    if (std::strncmp(arg, name, n) != 0)
        return false;
    if (arg[n] == '=') {
        value = arg + n + 1;
        missing = value.empty();
        ++i;
        return true;
    }
    // For "--port", the word "--portable" shares the prefix but is another option; `i` stays put.
    if (arg[n] != '\0')
        return false;
    // Still a match, so the caller must check `missing`: `value` keeps its old content here.
    if (i + 1 >= argc) {
        missing = true;
        ++i;
        return true;
    }
    value = argv[i + 1];
    i += 2;
    return true;
}

unsigned engine_command(const std::string& name)
{
    static const struct {
        const char* name;
        unsigned command;
    } engines[] = {
        {"16v-na", CmdNa16V},
        {"16v-turbo", CmdTurbo16V},
        {"20v-na", CmdNa20V},
        {"20v-turbo", CmdTurbo20V},
    };
    for (const auto& e : engines)
        if (name == e.name)
            return e.command;
    return 0;
}

#include "command_line.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "app/command_ids.h"
#include "host_calls.h"
#include "serial/serial_line.h"

std::string absolute_path(const std::string& path)
{
    if (path.empty() || path_is_absolute(path))
        return path;
    std::string cwd = current_directory();
    if (cwd.empty())
        return path;
    return path_under(cwd, path);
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
    if (arg[n] != '\0')
        return false;
    if (i + 1 >= argc) {
        missing = true;
        ++i;
        return true;
    }
    value = argv[i + 1];
    missing = value.empty();
    i += 2;
    return true;
}

const char* repeated_option(int argc, char** argv, std::initializer_list<const char*> once,
                            std::initializer_list<const char*> others)
{
    std::set<std::string> seen;
    for (int i = 1; i < argc;) {
        std::string value;
        bool missing = false;
        const char* taken = nullptr;
        for (std::initializer_list<const char*> names : {once, others})
            for (const char* name : names)
                if (!taken && take_option(argc, argv, i, name, value, missing))
                    taken = name;
        if (!taken) {
            ++i;
            continue;
        }
        bool counted = std::find_if(once.begin(), once.end(),
                                    [&](const char* n) { return std::strcmp(n, taken) == 0; }) != once.end();
        if (counted && !seen.insert(taken).second)
            return taken;
    }
    return nullptr;
}

std::string port_path_problem(const std::string& path)
{
    if (path.size() < device_path_capacity)
        return terminal_not_a_line(path);
    return "the path is " + std::to_string(path.size()) + " characters long; a path has at most " +
           std::to_string(device_path_capacity - 1);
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

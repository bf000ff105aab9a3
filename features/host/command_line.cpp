/*
 * Makes a device path absolute and explains why a path cannot name a port.
 */
#include "command_line.h"

#include "host_calls.h"
#include "serial/serial_line.h"

std::string absolute_path(const std::string& path)
{
    if (path.empty() || path_is_absolute(path))
        return path;
    std::string cwd = current_directory();
    // Without a current directory the path comes back still relative.
    if (cwd.empty())
        return path;
    return path_under(cwd, path);
}

std::string port_path_problem(const std::string& path)
{
    // A path exactly device_path_capacity long is already refused.
    if (path.size() < device_path_capacity)
        return terminal_not_a_line(path);
    return "the path is " + std::to_string(path.size()) + " characters long; a path has at most " +
           std::to_string(device_path_capacity - 1);
}

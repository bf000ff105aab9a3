// Small helpers for the programs' command lines.
#pragma once

#include <string>

// `path` made absolute against the current directory (a port list entry
// names its device by an absolute path).
std::string absolute_path(const std::string& path);

// Why `path` cannot name a port (a device path is at most 4095 bytes),
// or empty when it can.
std::string port_path_problem(const std::string& path);

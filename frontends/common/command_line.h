// Small helpers for the programs' command lines.
#pragma once

#include <string>

// `path` made absolute against the current directory (a port list entry
// names its device by an absolute path).
std::string absolute_path(const std::string& path);

// "--name VALUE" or "--name=VALUE" at argv[i]; on a match `value` is set and
// `i` moves past what was used. `missing` is set when the value is absent.
bool take_option(int argc, char** argv, int& i, const char* name, std::string& value, bool& missing);

// The menu command of an engine named "16v-na", "16v-turbo", "20v-na" or
// "20v-turbo"; 0 for any other name.
unsigned engine_command(const std::string& name);
constexpr const char* engine_names = "16v-na, 16v-turbo, 20v-na, 20v-turbo";

// Small helpers for the programs' command lines.
#pragma once

#include <initializer_list>
#include <string>

// `path` made absolute against the current directory (a port list entry
// names its device by an absolute path).
std::string absolute_path(const std::string& path);

// "--name VALUE" or "--name=VALUE" at argv[i]; on a match `value` is set and
// `i` moves past what was used. `missing` is set when the value is absent
// or empty.
bool take_option(int argc, char** argv, int& i, const char* name, std::string& value, bool& missing);

// The first option of `once` given more than once, or null: a second value
// is refused rather than silently taking the place of the first. Every
// option of `once` and `others` takes a value, which is skipped, so a
// value is never counted as an option.
const char* repeated_option(int argc, char** argv, std::initializer_list<const char*> once,
                            std::initializer_list<const char*> others = {});

// Why `path` cannot name a port (a device path is at most 4095 bytes),
// or empty when it can.
std::string port_path_problem(const std::string& path);

// The menu command of an engine named "16v-na", "16v-turbo", "20v-na" or
// "20v-turbo"; 0 for any other name.
unsigned engine_command(const std::string& name);
constexpr const char* engine_names = "16v-na, 16v-turbo, 20v-na, 20v-turbo";

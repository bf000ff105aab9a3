// A picture is made under a name of its own beside the one asked for and
// renamed over it at the end, so a picture that fails leaves an existing
// file as it was. One back end per platform.
#pragma once

#include <string>

// Creates a new empty file beside `path` (same directory), made as the
// program makes a file by its name; false with `reason`.
bool make_temporary_beside(const std::string& path, std::string& temporary, std::string& reason);

// `temporary` renamed over `path`; false with `reason`.
bool replace_by(const std::string& temporary, const std::string& path, std::string& reason);

// What every front end asks of the system besides the line and the log:
// the text of the last error, the current directory, a plain pause. One
// back end per platform.
#pragma once

#include <string>

// The system's text for the last failed call of this thread (POSIX:
// strerror(errno); Win32: FormatMessage of GetLastError()). On POSIX a port
// that another program holds (EBUSY) reads "in use by another program".
std::string system_error_text();

// The current directory, empty when it cannot be read.
std::string current_directory();

// Whether `path` starts from a root ("/dev/ttyUSB0"; "C:\\log.csv",
// "\\\\.\\COM3"), and `name` joined under `dir` with the platform's separator.
bool path_is_absolute(const std::string& path);
std::string path_under(const std::string& dir, const std::string& name);

// Where the file's name starts in `path`: after the last separator ('/';
// on Windows '\\' too), 0 when there is none.
std::string::size_type file_name_start(const std::string& path);

// Whether both paths name the one existing file (a link, another spelling).
bool same_file(const std::string& a, const std::string& b);

// Why the device at `path` is a terminal that is no serial line (the one
// this program runs in, the console, a pseudo-terminal's master side), or
// empty. Raw mode there would leave a user's terminal unusable.
std::string terminal_not_a_line(const std::string& path);

// Sleeps `ms` milliseconds, the whole time, signals or not.
void pause_ms(unsigned ms);

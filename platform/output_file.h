// The files the headless program writes by a name the user gave (a plot,
// a snapshot, the log): only a regular file is ever written over. A
// device node, a FIFO, a socket, a directory or a symbolic link at the
// name is refused with its kind, since writing or renaming onto it would
// replace or feed something that is no picture or log (as root, /dev/null
// itself).
#pragma once

#include <functional>
#include <string>

// Empty when nothing is at `path` or a regular file is; else what is
// there: "a character device, not a regular file". Symbolic links are not
// followed.
std::string not_a_regular_file(const std::string& path);

// The same as a check before the work begins: false with `error`
// ("cannot write PATH: a FIFO, not a regular file").
bool may_replace(const std::string& path, std::string& error);

// Before the work begins, why the output `path` may not be written, or
// empty: anything but a regular file as may_replace says, and an existing
// file unless `force` ("PATH exists; give --force to replace it, or another
// file with OTHER", `other` naming the option that names the file).
std::string existing_output_problem(const std::string& path, bool force, const char* other);

// Before the work begins: whether a file can be made beside `path` as
// replace_file and the log make one (a folder that is there and
// writable). A file is made there and removed again. False with `error`
// ("cannot write PATH: Permission denied").
bool can_write_beside(const std::string& path, std::string& error);

// Writes `path` through `write`, which is handed a new temporary file
// beside it (same directory, mode 0666 less the umask) and returns false
// with `error` set on failure. The temporary is then renamed over `path`,
// so a failed write leaves an existing file as it was; refused before
// anything is made when `path` names no regular file. SIGINT, SIGTERM
// and SIGHUP, where they would end the program, remove the temporary
// first. False with `error` ("cannot write PATH: REASON").
bool replace_file(const std::string& path, const std::function<bool(const std::string& temporary, std::string& error)>& write,
                  std::string& error);

// The kept log's lock: one writer of a log at a time, among the programs
// that take it (the headless program, the Linux desktop program). It is
// held while the descriptor it was taken on stays open, and it keeps no
// reader out: a log being written can still be plotted.
#pragma once

#include <string>

// Takes the lock on `fd` (a C-library descriptor open for writing), at
// once or not at all. False when another process holds it; `holder` then
// names it ("another dashvane-cli (PID 4711)").
bool lock_log(int fd, std::string& holder);

// Who holds the lock on the file at `path`, in the words above; empty when
// nobody does (or there is no such file).
std::string log_writer(const std::string& path);

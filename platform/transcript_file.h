// The transcript's file: opened before the port, only ever a regular file.
#pragma once

#include <cstdio>
#include <string>

// `path` emptied, or made; a FIFO, a device, a directory or a symbolic
// link at it is refused, never opened for writing. Null with `error`
// ("cannot write PATH: a FIFO, not a regular file").
std::FILE* open_transcript_file(const std::string& path, std::string& error);

// A small file that holds a secret (the workshop's address with its
// token): readable and writable by its owner alone from its first byte.
//   POSIX: made 0600, whatever the umask, beside the name and renamed
//   over it.
//   Windows: made with a protected DACL that grants the owner alone.
#pragma once

#include <string>

// Writes `contents` to `path`, replacing a regular file there (never
// anything else). False with `error` ("cannot write PATH: REASON").
bool write_private_file(const std::string& path, const std::string& contents, std::string& error);

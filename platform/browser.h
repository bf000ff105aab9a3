// The owner's browser shown a page of this program without the page's
// secret on any command line (which other users of the machine can read):
// the browser is handed a file readable by the owner alone that leads on
// to the address.
//   POSIX: the file in a directory of mode 0700 (in $XDG_RUNTIME_DIR, else
//   the temporary directory), opened with xdg-open, started without a
//   shell.
//   Windows: the file in the user's own temporary folder, with a DACL for
//   the owner alone, opened with ShellExecute.
#pragma once

#include <string>

// Writes the file that leads to `url` and asks the desktop to open it.
// `file` is set to the file made (to remove at the end, remove_page_file).
// False with the reason.
bool open_in_browser(const std::string& url, std::string& file, std::string& error);

// Removes the file and the directory open_in_browser made for it.
void remove_page_file(const std::string& file);

// The file's content: an HTML page that goes on to `url` at once.
std::string redirect_page(const std::string& url);

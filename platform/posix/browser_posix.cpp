// The browser on the Linux desktop.
//   Implements: a private directory (mkdtemp, 0700) with the page file
//   (0600), xdg-open started with posix_spawnp (no shell; its output
//   left to the console) and not waited for.
//   Leaves out: a browser named by $BROWSER (xdg-open reads it itself).
#include "browser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "private_file.h"

extern char** environ;

bool open_in_browser(const std::string& url, std::string& file, std::string& error)
{
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    if (!base || !*base)
        base = std::getenv("TMPDIR");
    if (!base || !*base)
        base = "/tmp";
    std::string dir = std::string(base) + "/dashvane-workshop-XXXXXX";
    if (!mkdtemp(dir.data())) {
        error = "cannot make a directory in " + std::string(base) + ": " + std::strerror(errno);
        return false;
    }
    file = dir + "/workshop.html";
    if (!write_private_file(file, redirect_page(url), error)) {
        rmdir(dir.c_str());
        file.clear();
        return false;
    }
    char program[] = "xdg-open";
    char* argv[] = {program, file.data(), nullptr};
    pid_t pid;
    int failed = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (failed) {
        error = std::string("cannot start xdg-open: ") + std::strerror(failed);
        return false;
    }
    // xdg-open hands the file on and ends soon; reaped so as to leave no zombie.
    int status;
    waitpid(pid, &status, WNOHANG);
    return true;
}

void remove_page_file(const std::string& file)
{
    if (file.empty())
        return;
    unlink(file.c_str());
    rmdir(file.substr(0, file.rfind('/')).c_str());
}

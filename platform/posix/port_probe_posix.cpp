/*
 * Gathers what the port list and the error messages say about a serial device, by reading sysfs
 * links and attributes and the descriptor links of running processes. The sysfs side fills a
 * TtySysfsInfo, from which the list entry's text is made. The process side finds who else holds a
 * device, and a failed open with EBUSY is explained from that. Nothing is kept between calls, and
 * what cannot be read shows up as an empty string, a default field or the hidden flag, not as an
 * exception of its own.
 */
#include "posix/port_probe_posix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <climits>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "outside_text.h"

std::string read_line_of(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    // A device's strings and a process's name are anyone's to choose.
    return escaped_controls(line);
}

std::string last_part(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

std::string link_target(const std::string& path)
{
    char target[4096];
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    target[n] = '\0';
    return target;
}

// Empty text is refused too, so atoi after this check has at least one digit to work on.
bool all_digits(const char* text)
{
    if (!*text)
        return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

} // namespace

TtySysfsInfo tty_sysfs_info(const std::string& sysfs_root, const std::string& name)
{
    TtySysfsInfo info;
    const std::string dir = sysfs_root + "/" + name;
    // The link's target ends in the driver's name: a target of
    // "../../bus/usb-serial/drivers/ftdi_sio" gives "ftdi_sio". A missing link gives an empty
    // name.
    info.driver = last_part(link_target(dir + "/device/driver"));
    if (info.driver.empty())
        return info; // virtual terminals, pseudo-terminals: no device
    info.present = true;
    // USB adapters: the product string of the USB device, one level up
    // from an ACM interface, two from a usb-serial port.
    for (const char* up : {"/device/../product", "/device/../../product"}) {
        info.product = read_line_of(dir + up);
        if (!info.product.empty())
            break;
    }
    std::string latency = read_line_of(dir + "/device/latency_timer");
    // At most five digits, so the value stays within 99999 and fits an int; anything else leaves
    // the -1.
    if (!latency.empty() && all_digits(latency.c_str()) && latency.size() < 6)
        info.latency_timer_ms = std::atoi(latency.c_str());
    // Since kernel 6.5 a serial-core port is a "port" device below a "ctrl"
    // device below the UART's own.
    std::string up = dir + "/device";
    // Looks at the device, its parent and its grandparent. "device" is a link, and the kernel
    // follows it before applying "..", so each step climbs the real device tree. With "port" and
    // "ctrl" at the first two levels, the third gives the UART's driver; a level without a driver
    // link leaves the name empty and the climb goes on.
    for (int level = 0; level < 3 && info.uart_driver.empty(); ++level, up += "/..") {
        std::string driver = last_part(link_target(up + "/driver"));
        if (driver != "port" && driver != "ctrl")
            info.uart_driver = driver;
    }
    char resolved[PATH_MAX];
    if (realpath((dir + "/device").c_str(), resolved)) {
        // A bus directory is "usb" and a number: "/usb1/" has '1' at part[4] and counts, while
        // "/usb-serial" has '-' and does not. The search goes on after a miss, as a later part may
        // still match.
        for (const char* part = std::strstr(resolved, "/usb"); part; part = std::strstr(part + 1, "/usb"))
            if (part[4] >= '0' && part[4] <= '9')
                info.under_usb = true;
    }
    // The serial core registers a fixed number of legacy ports whether or
    // not they exist; their type says which do.
    info.no_hardware = read_line_of(dir + "/type") == "0";
    return info;
}

std::string port_entry_text(const TtySysfsInfo& info, const std::string& name, const std::string& device)
{
    return (info.product.empty() ? name : info.product) + " (" + device + ")";
}

std::vector<PortHolder> port_holders(const std::string& proc_root, const std::string& device, bool& hidden)
{
    std::vector<PortHolder> holders;
    hidden = false;
    DIR* procs = opendir(proc_root.c_str());
    if (!procs) {
        hidden = true;
        return holders;
    }
    const int self = static_cast<int>(getpid());
    while (dirent* p = readdir(procs)) {
        // Only the numeric entries of /proc are processes.
        if (!all_digits(p->d_name))
            continue;
        int pid = std::atoi(p->d_name);
        if (pid == self)
            continue;
        const std::string pdir = proc_root + "/" + p->d_name;
        DIR* fds = opendir((pdir + "/fd").c_str());
        if (!fds) {
            // errno is still that of the opendir above; nothing may come between them.
            if (errno == EACCES || errno == EPERM)
                hidden = true;
            continue; // gone meanwhile, or a kernel thread
        }
        bool holds = false;
        while (dirent* f = readdir(fds)) {
            // The comparison is by text, so a device given through a symbolic link does not match:
            // the descriptor link shows the path it resolved to.
            if (all_digits(f->d_name) && link_target(pdir + "/fd/" + f->d_name) == device) {
                holds = true;
                break;
            }
        }
        closedir(fds);
        if (holds)
            holders.push_back({pid, read_line_of(pdir + "/comm")});
    }
    closedir(procs);
    return holders;
}

std::string holder_names(const std::vector<PortHolder>& holders)
{
    std::string text;
    for (const PortHolder& h : holders) {
        if (!text.empty())
            text += ", ";
        text += (h.command.empty() ? std::string("a program") : h.command) + " (pid " + std::to_string(h.pid) + ")";
    }
    return text;
}

namespace {

// The group that may open the device: its own, where that is not root's.
std::string device_group(const std::string& device)
{
    struct stat st {};
    // A failed stat, group 0 or a group without an entry all end at the fallback below.
    if (stat(device.c_str(), &st) == 0 && st.st_gid != 0)
        if (const group* g = getgrgid(st.st_gid))
            return g->gr_name;
    return "dialout";
}

} // namespace

std::string port_open_failure(const std::string& proc_root, const std::string& device, int error)
{
    switch (error) {
    case EACCES:
    case EPERM: {
        std::string group = device_group(device);
        return "permission denied: add yourself to the " + group + " group (sudo usermod -aG " + group +
               " $USER, then log in again)";
    }
    case EBUSY: {
        bool hidden = false;
        std::string who;
        // Two holders give "PID 612, ModemManager; PID 700, brltty". The hidden flag is not used
        // here: with no holder found, the text just names none.
        for (const PortHolder& h : port_holders(proc_root, device, hidden))
            who += (who.empty() ? "" : "; ") + std::string("PID ") + std::to_string(h.pid) + ", " +
                   (h.command.empty() ? std::string("a program") : h.command);
        return who.empty() ? "in use by another program" : "in use by another program (" + who + ")";
    }
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "no such device";
    default:
        return std::strerror(error);
    }
}

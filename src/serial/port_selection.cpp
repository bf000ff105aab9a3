#include "serial/port_selection.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/window_host.h"
#include "serial/serial_line.h"

std::int32_t open_baud = 0;

int fill_port_list()
{
    std::vector<std::string> names;
    PortListing listing = line_devices ? line_devices->list_ports(names) : PortListing::Complete;
    if (listing == PortListing::CannotList) {
        main_window->message_box("Sorry, there's a problem identifying serial ports. I have to close.", "Error",
                                 BoxIconError, BoxOwner::None);
        main_window->send_destroy();
        return -1;
    }
    // A listing that broke off still counts: the ports found so far are
    // usable, and start-up goes on with them.
    for (const std::string& name : names)
        main_window->port_list_add(name.c_str());
    return static_cast<int>(names.size());
}

void select_port()
{
    int index = main_window->port_list_selection();
    if (index < 0)
        return;
    // The entry's length is the platform rule's to judge: the Windows one
    // refuses what does not fit its 1024-byte working copy, the POSIX one
    // takes any path that fits device_path.
    std::string entry = main_window->port_list_text(index);
    char path[sizeof serial_line.device_path];
    if (!line_devices || !line_devices->device_path_for(entry.c_str(), path, sizeof path))
        return;
    std::snprintf(serial_line.device_path, sizeof serial_line.device_path, "%s", path);
    close_serial_port();
    open_serial_port(static_cast<std::uint32_t>(open_baud));
}

void reset_port_selection()
{
    open_baud = 0;
}

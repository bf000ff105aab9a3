// What a front end hears from the line ports it opens, on every platform:
// a notice of what the driver could not do, the device lost and back, and
// whether the program's stop ends the ports' waits. Each platform's
// LineDevices takes these; the status line is made from them.
#pragma once

#include <functional>
#include <string>

// Where a port tells the user what the driver could not do (a rate it
// cannot make); one line of text, without the program's name.
using LineNotice = std::function<void(const std::string& text)>;

// What a port tells of the device behind it. Both run inside the line
// operation that noticed.
class PortWatcher {
public:
    virtual ~PortWatcher() = default;
    // The device hung up or vanished (`reason`: "hung up", or the system's
    // text); its handle is closed. Told once per loss.
    virtual void port_lost(const std::string& path, const std::string& reason) = 0;
    // Opened again by the same path, with the settings in force before.
    virtual void port_back(const std::string& path) = 0;
};

// What the ports a LineDevices opens from now on do besides the line.
struct PortOptions {
    // Told when the device is lost and when it is back; may be null.
    PortWatcher* watcher = nullptr;
    // Once the program's stop is asked for (stop_handle.h), every wait of
    // the port ends at once: reads return what came so far, a slow-rate
    // byte stops at its next bit, writes fail.
    bool ends_on_stop = false;
};

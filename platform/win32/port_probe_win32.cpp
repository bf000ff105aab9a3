/*
 * Tells whether a name or an open handle is a serial port, and gathers what Windows knows about a
 * port. A name is first brought to one spelling; from there it either becomes a path to open or is
 * compared with the port names in the registry keys of the present devices. The test of an opened
 * handle works on the handle alone. No state is kept between calls: a lookup builds its own device
 * list and frees it before returning.
 */
#include "win32/port_probe_win32.h"

#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include <cctype>
#include <vector>

#include "outside_text.h"

namespace {

// {86E0D1E0-8089-11D0-9CE4-08003E301F73}
const GUID comport_interface = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string registry_property(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property)
{
    // The call is told of one byte less than the buffer holds, so the last zero stays and ends the
    // text. A text needing 300 bytes fails at 255, then fits the 301-byte buffer of the second
    // try.
    std::vector<char> buffer(256);
    DWORD size = 0;
    for (int tries = 0; tries < 2; ++tries) {
        if (SetupDiGetDeviceRegistryPropertyA(set, device, property, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                                              static_cast<DWORD>(buffer.size() - 1), &size))
            return escaped_controls(buffer.data()); // a driver's words, anyone's to write
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return {};
        buffer.assign(size + 1, '\0');
    }
    return {};
}

std::string instance_id(HDEVINFO set, SP_DEVINFO_DATA* device)
{
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    return SetupDiGetDeviceInstanceIdA(set, device, id, sizeof id - 1, nullptr) ? std::string(id) : std::string();
}

// The device parameters key holds the port's name and, for FTDI's
// driver, the latency timer in milliseconds.
bool read_parameters(HDEVINFO set, SP_DEVINFO_DATA* device, std::string& port_name, int& latency_ms)
{
    HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return false;
    // Zeroed, and one byte longer than the size passed, since a registry string may be stored
    // without its closing zero.
    char name[64] = {};
    DWORD size = sizeof name - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        port_name = name;
    DWORD timer = 0;
    // The first query overwrote size. A timer that is missing or above 255 leaves latency_ms as
    // the caller set it.
    size = sizeof timer;
    if (RegQueryValueExA(key, "LatencyTimer", nullptr, &type, reinterpret_cast<BYTE*>(&timer), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && timer <= 255)
        latency_ms = static_cast<int>(timer);
    RegCloseKey(key);
    return true;
}

} // namespace

namespace {

// "COM" and digits, any case.
bool is_com_name(const std::string& name)
{
    // Setting bit 0x20 turns 'C' (0x43) into 'c' (0x63). A bare "COM" fails on its length.
    return name.size() > 3 && (name[0] | 0x20) == 'c' && (name[1] | 0x20) == 'o' && (name[2] | 0x20) == 'm' &&
           name.find_first_not_of("0123456789", 3) == std::string::npos;
}

} // namespace

std::string com_name_of(const std::string& port)
{
    // Only a COM name loses its prefix; \\.\pipe\x comes back whole and in its own case.
    std::string name = port.rfind("\\\\.\\", 0) == 0 ? port.substr(4) : port;
    return is_com_name(name) ? upper(name) : port;
}

std::string win32_port_path(const std::string& name, std::string& why)
{
    // The longest path CreateFileA takes with no "\\?\" before it.
    if (name.size() >= MAX_PATH) {
        // MAX_PATH counts the closing zero: 259 characters pass, 260 are refused.
        why = "the path is " + std::to_string(name.size()) + " characters long; a path has at most " +
              std::to_string(MAX_PATH - 1);
        return {};
    }
    std::string com = com_name_of(name);
    if (is_com_name(com))
        return "\\\\.\\" + com;
    // A folder is refused by CreateFileA as access denied, which would
    // read as a port in use.
    DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        why = "a directory, not a serial port";
        return {};
    }
    return name;
}

std::string not_a_serial_port(void* handle)
{
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_DISK)
        return "a regular file, not a serial port";
    if (type == FILE_TYPE_PIPE)
        return "a pipe, not a serial port";
    // A console or NUL is a character device as well; the comm state is what tells a port from
    // them.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (type != FILE_TYPE_CHAR || !GetCommState(handle, &dcb))
        return "a device, but not a serial port";
    return {};
}

ComPortInfo com_port_info(const std::string& port)
{
    ComPortInfo info;
    std::string wanted = com_name_of(port);
    HDEVINFO set = SetupDiGetClassDevsA(&comport_interface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return info;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, index, &device))
            break;
        // Fresh for each device, so that one without a name or timer does not inherit those of the
        // device before it.
        std::string name;
        int latency = -1;
        if (!read_parameters(set, &device, name, latency) || upper(name) != wanted)
            continue;
        info.present = true;
        info.instance_id = instance_id(set, &device);
        info.service = registry_property(set, &device, SPDRP_SERVICE);
        info.friendly_name = registry_property(set, &device, SPDRP_FRIENDLYNAME);
        info.latency_timer_ms = latency;
        break;
    }
    // A match and the end of the list both leave the loop to here, so the list is freed either
    // way.
    SetupDiDestroyDeviceInfoList(set);
    return info;
}

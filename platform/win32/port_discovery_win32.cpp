/*
 * Lists the serial ports for the user to choose from and turns a chosen entry into a device path.
 * list_ports walks SETUPAPI's present COM port devices and appends each friendly name; if that
 * adds nothing, it falls back to the registry's device map. The returned PortListing tells how the
 * SETUPAPI walk went, whatever the fallback finds.
 */
#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

#include "win32/win32_devices.h"

namespace {

// {86E0D1E0-8089-11D0-9CE4-08003E301F73}
const GUID comport_interface = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

std::string friendly_name(HDEVINFO set, SP_DEVINFO_DATA* device)
{
    char* buffer = nullptr;
    DWORD size = 0;
    // The first pass has no buffer, so it fails and reports the size needed; the next pass has
    // room. For 20 bytes, 21 are allocated and 20 offered, so the text stays terminated. Any other
    // error ends the loop and gives an empty name.
    while (!SetupDiGetDeviceRegistryPropertyA(set, device, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<BYTE*>(buffer), size, &size)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        if (buffer)
            LocalFree(buffer);
        buffer = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, size + 1));
        if (!buffer)
            break;
    }
    std::string name = buffer ? std::string(buffer) : std::string();
    if (buffer)
        LocalFree(buffer);
    return name;
}

// Wine's SETUPAPI lists no COM port; its registry device map does, as
// value data "COM1" and so on.
void list_device_map(std::vector<std::string>& names)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        char value_name[256];
        // Both sizes are set anew for each value, since RegEnumValueA overwrites them with the
        // lengths it found. The byte held back from `data` keeps it terminated.
        DWORD name_size = sizeof value_name;
        char data[256] = {};
        DWORD data_size = sizeof data - 1;
        DWORD type = 0;
        LONG r = RegEnumValueA(key, i, value_name, &name_size, nullptr, &type, reinterpret_cast<BYTE*>(data),
                               &data_size);
        // A value too large for the buffers is skipped; the loop still moves on to the next index.
        if (r == ERROR_MORE_DATA)
            continue;
        if (r != ERROR_SUCCESS)
            break;
        if (type == REG_SZ && data[0])
            names.push_back(std::string("Communications Port (") + data + ")");
    }
    RegCloseKey(key);
}

} // namespace

PortListing Win32LineDevices::list_ports(std::vector<std::string>& names)
{
    HDEVINFO set = SetupDiGetClassDevsA(&comport_interface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return PortListing::CannotList;
    PortListing listing = PortListing::Complete;
    // `names` may already hold entries, so the fallback depends on what this call added, not on
    // the list being empty.
    std::size_t before = names.size();
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, index, &device)) {
            DWORD error = GetLastError();
            if (error != ERROR_NO_MORE_ITEMS && error != 0)
                listing = PortListing::StoppedWithError;
            break;
        }
        names.push_back(friendly_name(set, &device));
    }
    SetupDiDestroyDeviceInfoList(set);
    if (names.size() == before)
        list_device_map(names);
    return listing;
}

bool Win32LineDevices::device_path_for(const char* entry, char* path, std::size_t size)
{
    return com_entry_to_device_path(entry, path, size);
}

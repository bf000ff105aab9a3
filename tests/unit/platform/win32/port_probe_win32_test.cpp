// How a port named on the command line becomes the path CreateFileA
// opens, and what an opened handle that is no port is told as. Windows
// only (runs under Wine here).
#include <windows.h>

#include <gtest/gtest.h>

#include "win32/port_probe_win32.h"

namespace {

TEST(Win32PortPath, ComNamesInEveryFormBecomeTheDevicePathOtherTextStays)
{
    struct {
        const char* name;
        const char* path;
        const char* com;
    } cases[] = {
        {"COM3", "\\\\.\\COM3", "COM3"},
        {"com3", "\\\\.\\COM3", "COM3"},
        {"\\\\.\\COM3", "\\\\.\\COM3", "COM3"},
        {"COM10", "\\\\.\\COM10", "COM10"}, // from 10 on only this form opens
        {"\\\\.\\com256", "\\\\.\\COM256", "COM256"},
        {"\\\\.\\COM999", "\\\\.\\COM999", "COM999"}, // fails at the open, as any absent port
        {"COM", "COM", "COM"},
        {"COM3x", "COM3x", "COM3x"},
        {"\\\\.\\pipe\\x", "\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
        {"C:\\ecu.txt", "C:\\ecu.txt", "C:\\ecu.txt"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(win32_port_path(c.name, why), c.path) << c.name;
        EXPECT_EQ(why, "") << c.name;
        EXPECT_EQ(com_name_of(c.name), c.com) << c.name;
    }
}

TEST(Win32PortPath, ALongPathAndAFolderAreRefusedBeforeAnyOpen)
{
    std::string why;
    EXPECT_EQ(win32_port_path(std::string(5000, 'x'), why), "");
    EXPECT_EQ(why, "the path is 5000 characters long; a path has at most 259");

    char dir[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, dir), 0u);
    why.clear();
    EXPECT_EQ(win32_port_path(dir, why), "");
    EXPECT_EQ(why, "a directory, not a serial port");
}

TEST(Win32PortPath, AnOpenedFileIsNoSerialPort)
{
    char dir[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, dir), 0u);
    std::string path = std::string(dir) + "port_probe_test.txt";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(not_a_serial_port(file), "a regular file, not a serial port");
    CloseHandle(file);

    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    EXPECT_EQ(not_a_serial_port(nul), "a device, but not a serial port");
    CloseHandle(nul);
}

} // namespace

/*
 * Passes each line operation on to the one LinePort held in serial_line, or does nothing when none
 * is held. Opening takes its path from serial_line.device_path and its opener from line_devices,
 * so both must be set first. The held handle, not the state, decides whether an operation reaches
 * a device.
 */
#include "serial/serial_line.h"

#include "app/window_host.h"

SerialLine serial_line;
LineDevices* line_devices = nullptr;

void open_serial_port(std::uint32_t baud)
{
    std::unique_ptr<LinePort> port;
    // With no opener set, port stays null and ends in the same failure path as a refused open.
    if (line_devices)
        port = line_devices->open(serial_line.device_path, baud);
    if (!port) {
        serial_line.line_handle.reset();
        serial_line.state = LineState::Failed;
        std::string reason = main_window->last_error_text();
        main_window->message_box(reason.c_str(), "GetLastError", BoxIconInformation, BoxOwner::None);
        main_window->message_box(
            "There's an issue with the serial port; I can't find it!\nI'm going to have to shut down now.",
            "Serial port error", BoxIconError, BoxOwner::None);
        main_window->send_destroy();
        return;
    }
    // The assignment destroys a port still held only after the new one is open. Devices open
    // exclusively, so reopening the same one needs close_serial_port first, as select_port does.
    serial_line.line_handle = std::move(port);
    serial_line.state = LineState::Open;
    // Acts on line_handle, so it must come after the assignment above.
    set_read_timeout(500);
}

void close_serial_port()
{
    // Harmless before the first open and after a failed one.
    serial_line.line_handle.reset();
    // Failed stays as it is, so closing does not hide that the last open failed.
    if (serial_line.state == LineState::Open)
        serial_line.state = LineState::NoLine;
}

void set_line_baud(std::uint32_t baud)
{
    if (serial_line.line_handle)
        serial_line.line_handle->set_baud(baud);
}

void raise_dtr()
{
    if (serial_line.line_handle)
        serial_line.line_handle->raise_dtr();
}

void set_read_timeout(std::uint32_t ms)
{
    if (serial_line.line_handle)
        serial_line.line_handle->set_read_timeout(ms);
}

void purge_receive()
{
    if (serial_line.line_handle)
        serial_line.line_handle->purge_receive();
}

bool write_line_byte(std::uint8_t byte)
{
    return serial_line.line_handle && serial_line.line_handle->write_byte(byte);
}

void reset_serial_line()
{
    serial_line.line_handle.reset();
    serial_line.state = LineState::NoLine;
    serial_line.device_path[0] = '\0';
    line_devices = nullptr;
}

std::size_t read_line_bytes(std::uint8_t* buffer, std::size_t n)
{
    if (!serial_line.line_handle)
        return 0;
    return serial_line.line_handle->read_bytes(buffer, n);
}

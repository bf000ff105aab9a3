#include "ecu16v/ecu_query.h"

#include "app/window_host.h"
#include "draw/palette.h"
#include "serial/serial_line.h"

namespace {

void draw_lamp(Surface& surface)
{
    surface.round_rect(1, 1, 15, 15, 15, 15);
}

} // namespace

std::uint8_t ecu_query(EcuCommand command, std::uint8_t fallback)
{
    std::uint8_t reply = fallback;
    ecu_ask(command, reply);
    return reply;
}

bool ecu_ask(EcuCommand command, std::uint8_t& reply)
{
    purge_receive();

    Surface* surface = main_window->get_surface();
    BrushRef previous = surface->select_brush(red_brush);
    draw_lamp(*surface);

    write_line_byte(static_cast<std::uint8_t>(command)); // a failed write shows as a missing reply
    main_window->sleep_ms(10);
    std::uint8_t byte = 0;
    bool came = read_line_bytes(&byte, 1) == 1;
    if (came)
        reply = byte;

    // Black is the window background, so this erases the lamp.
    surface->select_brush(stock_black_brush);
    draw_lamp(*surface);
    surface->select_brush(previous);
    main_window->release_surface(surface);
    return came;
}

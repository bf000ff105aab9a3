/*
 * Passes each byte the program writes on to the inner peer, after queuing the adapter's echo if
 * that is on and swapping the byte when the line's rate is not in the table.
 */
#include "sim/adapter.h"

#include "sim/ecu20v_model.h"

namespace sim {

bool is_standard_rate(std::uint32_t baud)
{
    static const std::uint32_t rates[] = {50,     75,     110,    134,     150,     200,     300,     600,
                                          1200,   1800,   2400,   4800,    9600,    19200,   38400,   57600,
                                          115200, 230400, 460800, 500000,  576000,  921600,  1000000, 1152000,
                                          1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
    for (std::uint32_t rate : rates)
        if (rate == baud)
            return true;
    return false;
}

void AdapterPeer::on_byte(std::uint8_t byte, const LineConditions& line, Micros now, std::vector<Outgoing>& out)
{
    if (settings_.echo)
        out.push_back({now + byte_time(line.baud), byte});
    garbled_ = settings_.standard_rates_only && !is_standard_rate(line.baud);
    // The result depends on the byte alone: 0x10 gives 16 * 7 + 3 = 0x73, low five bits 0x13,
    // heard as 0xF3.
    heard_ = garbled_ ? static_cast<std::uint8_t>(0xE0 | ((byte * 7 + 3) & 0x1F)) : byte;
    inner_.on_byte(heard_, line, now, out);
}

} // namespace sim

#include "blocklink/block_exchange.h"

#include <cassert>
#include <cstring>

#include "serial/serial_line.h"

std::uint8_t block_buffer[block_buffer_size];
std::uint8_t block_counter;

namespace {

constexpr std::uint8_t end_byte = 0x03;

// Echoes and acknowledgements are dropped unread: a missing one costs a
// read time-out and nothing else.
void drop_one_byte()
{
    std::uint8_t dropped;
    read_line_bytes(&dropped, 1);
}

} // namespace

int send_link_byte(std::uint8_t byte, LinkByteMode mode)
{
    write_line_byte(byte);
    drop_one_byte(); // echo
    if (mode == LinkByteMode::Acknowledged)
        drop_one_byte(); // the peer's complement
    return 0;
}

int receive_link_byte(std::uint8_t* destination, LinkByteMode mode)
{
    read_line_bytes(destination, 1);
    if (mode == LinkByteMode::Acknowledged) {
        write_line_byte(static_cast<std::uint8_t>(~*destination));
        drop_one_byte(); // echo of the complement
    }
    return 0;
}

int send_block(std::uint8_t title, std::uint8_t data_count)
{
    assert(data_count <= block_buffer_size - 3 && "a block to send carries at most 13 data bytes");
    block_buffer[0] = static_cast<std::uint8_t>(data_count + 3);
    block_buffer[1] = block_counter;
    block_buffer[2] = title;
    for (int position = 0; position < data_count + 3; ++position)
        if (send_link_byte(block_buffer[position], LinkByteMode::Acknowledged) != 0)
            break;
    return send_link_byte(end_byte, LinkByteMode::Plain);
}

namespace {

// Where position `position` of a received block goes: past the buffer a
// byte still has to be read and answered, but it is not kept.
std::uint8_t* receive_slot(int position, std::uint8_t& overflow)
{
    if (position < static_cast<int>(block_buffer_size))
        return &block_buffer[position];
    overflow = 0; // a missing byte reads as 0, as in a cleared position
    return &overflow;
}

} // namespace

int receive_block()
{
    std::memset(block_buffer, 0, sizeof block_buffer);
    receive_link_byte(&block_buffer[0], LinkByteMode::Acknowledged);
    const int length = static_cast<std::int8_t>(block_buffer[0]);
    std::uint8_t overflow = 0;
    int i = 0;
    for (; i < length - 1; ++i)
        if (receive_link_byte(receive_slot(1 + i, overflow), LinkByteMode::Acknowledged) != 0)
            break;
    const int result = receive_link_byte(receive_slot(1 + i, overflow), LinkByteMode::Plain);
    block_counter = static_cast<std::uint8_t>(block_buffer[1] + 1);
    return result;
}

void reset_block_link()
{
    std::memset(block_buffer, 0, sizeof block_buffer);
    block_counter = 0;
}

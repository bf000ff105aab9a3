// The 20V byte and block exchange on a half-duplex line. Three rules shape
// it: every byte written comes back as an echo, which is read and dropped;
// every byte of a block but the last is answered by its receiver with its
// complement (0xFF minus the byte); the last byte of a block is 0x03 and
// nobody answers it.
//
// On the line a block is: length (bytes that follow, end byte included),
// counter, title, length - 3 data bytes, 0x03. The acknowledge block is
// 0x03, counter, 0x09, 0x03.
//
// Every read waits for its byte up to the line's total read time-out; a
// byte that does not come leaves its destination as it was. No operation
// here reports a missing or wrong byte: all of them return 0.
#pragma once

#include <cstddef>
#include <cstdint>

enum class LinkByteMode {
    Plain = 0,        // not acknowledged: the end byte
    Acknowledged = 1, // the receiver answers with the complement
};

constexpr std::size_t block_buffer_size = 16;

// The block being sent or received: [0] length, [1] counter, [2] title,
// [3 .. length - 1] data, [length] the end byte as received. A received
// block fits when its length is at most 15.
extern std::uint8_t block_buffer[block_buffer_size];

// The counter of the next block sent: every block received sets it to its
// own counter plus 1 (modulo 256); sending leaves it alone.
extern std::uint8_t block_counter;

// Writes `byte`, reads its echo and, when Acknowledged, the peer's
// complement. Returns 0.
int send_link_byte(std::uint8_t byte, LinkByteMode mode);

// Reads one byte into `destination`; when Acknowledged, writes the
// complement of what `destination` then holds and reads its echo.
// Returns 0.
int receive_link_byte(std::uint8_t* destination, LinkByteMode mode);

// Sends length `data_count` + 3, `block_counter`, `title`, the data the
// caller left in block_buffer[3 ..], then 0x03. At most 13 data bytes.
// Returns the end byte's result, 0.
int send_block(std::uint8_t title, std::uint8_t data_count);

// Clears block_buffer, then receives one block into it and sets
// block_counter. The length byte counts as signed: 0x80 and above are
// followed by no acknowledged byte. A length above 15 is still read and
// acknowledged byte by byte, so the line stays in step, but only the first
// 16 positions are kept. Returns the end byte's result, 0.
int receive_block();

// Back to the program's start: the buffer cleared, the counter 0.
void reset_block_link();

/*
 * Brings up the line to a 20V ECU, blocking its caller throughout. The Turbo path wakes the ECU at
 * 5 baud, changes rate for the ID response, answers it, then receives and acknowledges blocks
 * until enough data has come or a limit is reached. What arrives goes through block_buffer into
 * identification_record, which is emptied at each start. The NA path sends one probe byte and
 * waits for an answer.
 */
#include "blocklink/link_startup.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/window_host.h"
#include "blocklink/block_exchange.h"
#include "serial/serial_line.h"

IdentificationRecord identification_record;

namespace {

constexpr std::uint32_t link_read_timeout_ms = 2000;
constexpr unsigned address_pause_ms = 2000;
constexpr std::uint8_t idcount_wanted = 30;
constexpr std::uint8_t acknowledge_title = 0x09;

constexpr unsigned na_probe_pause_ms = 2000;
constexpr std::size_t na_answer_length = 6;

// Modal: the start-up stands still here until the box is closed, while timer ticks and paints
// still reach the core.
void show_info(const char* text, const char* caption)
{
    main_window->message_box(text, caption, BoxIconInformation, BoxOwner::MainWindow);
}

int receive_and_keep_block()
{
    int result = receive_block();
    IdentificationRecord& r = identification_record;
    // The start-up loop keeps at most 32 blocks and the unanswered last one makes 33, exactly the
    // slots in the record; the test guards the array should that change.
    if (r.block_count <= max_identification_blocks)
        std::memcpy(r.blocks[r.block_count++], block_buffer, block_buffer_size);
    return result;
}

} // namespace

int start_block_link()
{
    std::uint8_t idcount = 0;
    identification_record = IdentificationRecord{};
    show_info("Initialising comms to ECU", "20v/vt");

    set_line_baud(wake_up_baud);
    set_read_timeout(link_read_timeout_ms);
    write_line_byte(wake_up_address);
    // At 5 baud the eight data bits alone last 1600 ms, which this pause covers before the echo is
    // read.
    main_window->sleep_ms(address_pause_ms);

    std::uint8_t echo;
    char text[64];
    std::snprintf(text, sizeof text, "got %d chars", static_cast<int>(read_line_bytes(&echo, 1)));
    show_info(text, "5 baud rx");

    set_line_baud(link_baud);
    // Cleared first, so the box shows 00 for bytes that never came.
    std::uint8_t id[id_response_length] = {};
    const std::size_t got = read_line_bytes(id, id_response_length);
    std::memcpy(identification_record.id_response, id, id_response_length);
    identification_record.id_length = got;
    std::snprintf(text, sizeof text, "Engine ID code: %.2x %.2x %.2x %.2x %.2x %.2x", id[0], id[1], id[2], id[3],
                  id[4], id[5]);
    show_info(text, "ID response");
    // A short response stops here, before id[2] is used, but the record already holds the bytes
    // that came.
    if (got != id_response_length)
        return 1;

    // The answer is the complement of the third ID byte: 0x8A would be answered with 0x75. Its
    // echo is read next, or it would be taken for the length of the first block.
    write_line_byte(static_cast<std::uint8_t>(~id[2]));
    read_line_bytes(&echo, 1);

    block_counter = 0;
    const std::int64_t give_up_at = main_window->now_ms() + identification_time_limit_ms;
    // Counts data bytes, length minus 3: three blocks of length 13 add 10 each and end the loop at
    // 30. A silent line leaves length 0, and 0 - 3 wraps to 253, which ends it as well.
    for (int blocks = 0; idcount < idcount_wanted && blocks < max_identification_blocks; ++blocks) {
        if (main_window->now_ms() >= give_up_at)
            return 0; // the result of the last receive
        receive_and_keep_block();
        // The length byte counts as signed here too, so a short or empty
        // block lowers the count and may wrap it past 30.
        idcount = static_cast<std::uint8_t>(idcount + static_cast<std::int8_t>(block_buffer[0]) - 3);
        // Must come after the block is kept and counted, because send_block overwrites the start
        // of block_buffer. It carries the received counter plus 1, as receive_block left it.
        send_block(acknowledge_title, 0);
    }
    // The last block is left unanswered.
    return receive_and_keep_block();
}

void reset_link_startup()
{
    identification_record = IdentificationRecord{};
}

void probe_20v_na()
{
    set_line_baud(link_baud);
    raise_dtr();
    const bool written = write_line_byte(na_probe_byte);
    char title[32];
    // The title tells whether the write succeeded, not whether the ECU answered.
    std::snprintf(title, sizeof title, "%d returned", written ? 1 : 0);
    main_window->set_title(title);
    main_window->sleep_ms(na_probe_pause_ms);
    set_line_baud(link_baud);
    raise_dtr();
    std::uint8_t answer[na_answer_length];
    read_line_bytes(answer, na_answer_length);
}

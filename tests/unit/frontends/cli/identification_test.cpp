// The 20V identification in words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "blocklink/link_startup.h"
#include "fakes/core_state.h"
#include "identification.h"

namespace {

// Appends a block as received, cut to the buffer's size. It does not check for a free place, so a
// caller must not add more blocks than the record holds.
void keep_block(IdentificationRecord& r, std::vector<std::uint8_t> bytes)
{
    std::memcpy(r.blocks[r.block_count++], bytes.data(), std::min(bytes.size(), block_buffer_size));
}

TEST(Identification, TheIdResponseInHexAndEachBlocksDataAsAscii)
{
    reset_core_state();
    IdentificationRecord& r = identification_record;
    const std::uint8_t id[6] = {0x55, 0x01, 0x8A, 0x20, 0x00, 0x10};
    std::memcpy(r.id_response, id, 6);
    r.id_length = 6;
    keep_block(r, {0x08, 0x01, 0xF6, 'D', 'V', 0x00, 0x7F, 'x', 0x03});              // two bytes that do not print
    keep_block(r, {0x03, 0x03, 0x09, 0x03});                                       // no data: not shown
    // The length byte counts three bytes besides the data: 0x14 is 20, so 17 data bytes were
    // announced, while only the 13 letters after the three leading bytes are kept.
    keep_block(r, {0x14, 0x05, 0xF6, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M'}); // 17 bytes
    // Blocks are numbered as shown, so the third one kept is "block 2": the one without data takes
    // no number.
    EXPECT_EQ(identification_text(), "ID response: 55 01 8a 20 00 10\n"
                                     "block 1 (title f6): \"DV..x\"\n"
                                     "block 2 (title f6): \"ABCDEFGHIJKLM\" (the first 13 of 17 bytes)\n");
    nlohmann::ordered_json j = identification_json();
    EXPECT_EQ(j["id_response"], nlohmann::ordered_json({0x55, 0x01, 0x8A, 0x20, 0x00, 0x10}));
    // The JSON data keeps the bytes 0 and 0x7F as they came; only the text turns them into dots.
    EXPECT_EQ(j["blocks"][0]["data"], nlohmann::ordered_json({'D', 'V', 0, 0x7F, 'x'}));
    EXPECT_EQ(j["blocks"][0]["text"], "DV..x");

    // r refers to the shared record, so this assignment empties what identification_text() reads.
    r = IdentificationRecord{};
    r.id_length = 2;
    r.id_response[0] = 0x55;
    r.id_response[1] = 0x01;
    EXPECT_EQ(identification_text(), "ID response: 55 01 (2 of 6 bytes came)\n");
    reset_core_state();
}

// The simulator's three blocks and the one left unanswered are the whole
// identification; a line that dropped in a block, an ID response cut
// short, or blocks that stopped before their count are not.
TEST(Identification, CompleteOnlyWhenEveryBlockUpToTheLastCameToItsEnd)
{
    // Builds a whole block: length, counter, title, text and end byte. A text of 12 characters
    // gives the length 15, or 0x0F.
    auto block = [](const char* text) {
        std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(std::strlen(text) + 3), 0x01, 0xF6};
        b.insert(b.end(), text, text + std::strlen(text));
        b.push_back(0x03);
        return b;
    };
    // Its length byte promises 12 data bytes, of which two came.
    const std::vector<std::uint8_t> cut = {0x0F, 0x01, 0xF6, 'D', 'V'}; // no more came, no end byte
    const std::vector<std::uint8_t> last = {0x03, 0x04, 0x09, 0x03};
    const std::vector<std::uint8_t> none = {0x00}; // nothing came: a cleared buffer
    // The three texts hold 12 + 12 + 10 = 34 characters. The fourth case ends properly after only
    // the first 12, so a proper last block is not enough.
    const struct {
        const char* what;
        std::size_t id_length;
        std::vector<std::vector<std::uint8_t>> blocks;
        bool complete;
    } cases[] = {
        {"the simulator's", 6, {block("DV-20VT-0417"), block("20V TURBO   "), block("SIM REV 03"), last}, true},
        {"the line dropped in block 1", 6, {cut, none, none, none}, false},
        {"the line dropped in the last", 6, {block("DV-20VT-0417"), block("20V TURBO   "), block("SIM REV 03"), {0x03}}, false},
        {"too few data bytes before the last", 6, {block("DV-20VT-0417"), last}, false},
        {"the ID response cut short", 3, {}, false},
    };
    for (const auto& c : cases) {
        // keep_block() appends, so without this reset the blocks of the case before would still
        // count.
        reset_core_state();
        IdentificationRecord& r = identification_record;
        r.id_length = c.id_length;
        for (const auto& b : c.blocks)
            keep_block(r, b);
        EXPECT_EQ(identification_complete(), c.complete) << c.what;
        EXPECT_EQ(identification_json()["complete"], c.complete) << c.what;
    }
    reset_core_state();
}

} // namespace

// The 20V identification in words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "blocklink/link_startup.h"
#include "fakes/core_state.h"
#include "identification.h"

namespace {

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
    keep_block(r, {0x14, 0x05, 0xF6, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M'}); // 17 bytes
    EXPECT_EQ(identification_text(), "ID response: 55 01 8a 20 00 10\n"
                                     "block 1 (title f6): \"DV..x\"\n"
                                     "block 2 (title f6): \"ABCDEFGHIJKLM\" (the first 13 of 17 bytes)\n");
    nlohmann::ordered_json j = identification_json();
    EXPECT_EQ(j["id_response"], nlohmann::ordered_json({0x55, 0x01, 0x8A, 0x20, 0x00, 0x10}));
    EXPECT_EQ(j["blocks"][0]["data"], nlohmann::ordered_json({'D', 'V', 0, 0x7F, 'x'}));
    EXPECT_EQ(j["blocks"][0]["text"], "DV..x");

    r = IdentificationRecord{};
    r.id_length = 2;
    r.id_response[0] = 0x55;
    r.id_response[1] = 0x01;
    EXPECT_EQ(identification_text(), "ID response: 55 01 (2 of 6 bytes came)\n");
    reset_core_state();
}

} // namespace

#include "identification.h"

#include <cstdio>

#include "blocklink/link_startup.h"

namespace {

struct BlockData {
    std::uint8_t title;
    int count; // data bytes the block announced
    int kept;  // of them in the buffer
    const std::uint8_t* bytes;
};

// The data bytes sit at positions 3 to length - 1; a block longer than the
// buffer keeps only the first 13 of them.
BlockData data_of(const std::uint8_t* block)
{
    // Read as signed, so a length byte of 0x80 or more turns negative and counts as no data. A
    // length of 20 announces 17 bytes, of which 13 are kept.
    int length = static_cast<std::int8_t>(block[0]);
    int count = length > 3 ? length - 3 : 0;
    int kept = count < static_cast<int>(block_buffer_size) - 3 ? count : static_cast<int>(block_buffer_size) - 3;
    // The pointer goes into the caller's block; nothing is copied.
    return BlockData{block[2], count, kept, block + 3};
}

std::string ascii(const std::uint8_t* bytes, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    return s;
}

} // namespace

std::string identification_text()
{
    const IdentificationRecord& r = identification_record;
    std::string out = "ID response:";
    char hex[8];
    for (std::size_t i = 0; i < r.id_length; ++i) {
        std::snprintf(hex, sizeof hex, " %02x", r.id_response[i]);
        out += hex;
    }
    if (r.id_length < sizeof r.id_response)
        out += " (" + std::to_string(r.id_length) + " of 6 bytes came)";
    out += "\n";
    // Counts only the blocks shown, so the numbers have no gaps where an empty block is passed
    // over.
    int number = 0;
    for (int k = 0; k < r.block_count; ++k) {
        BlockData d = data_of(r.blocks[k]);
        if (d.count == 0)
            continue;
        char head[48];
        std::snprintf(head, sizeof head, "block %d (title %02x): \"", ++number, d.title);
        out += head + ascii(d.bytes, d.kept) + "\"";
        if (d.kept < d.count)
            out += " (the first " + std::to_string(d.kept) + " of " + std::to_string(d.count) + " bytes)";
        out += "\n";
    }
    return out;
}

nlohmann::ordered_json identification_json()
{
    const IdentificationRecord& r = identification_record;
    nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
    for (int k = 0; k < r.block_count; ++k) {
        BlockData d = data_of(r.blocks[k]);
        if (d.count == 0)
            continue;
        blocks.push_back({{"title", d.title},
                          {"data", std::vector<int>(d.bytes, d.bytes + d.kept)},
                          {"text", ascii(d.bytes, d.kept)},
                          {"length", d.count}});
    }
    return {{"id_response", std::vector<int>(r.id_response, r.id_response + r.id_length)},
            {"blocks", blocks},
            {"complete", identification_complete()}};
}

bool identification_complete()
{
    const IdentificationRecord& r = identification_record;
    if (r.id_length < sizeof r.id_response || r.block_count == 0)
        return false;
    // The start-up's own count: it stops asking once the blocks before the
    // last carried 30 data bytes (a short block counts down).
    std::uint8_t count = 0;
    for (int k = 0; k + 1 < r.block_count; ++k)
        count = static_cast<std::uint8_t>(count + static_cast<std::int8_t>(r.blocks[k][0]) - 3);
    if (count < 30)
        return false;
    for (int k = 0; k < r.block_count; ++k) {
        int length = static_cast<std::int8_t>(r.blocks[k][0]);
        // A block that fits the buffer keeps its end byte, 0 where none came.
        if (length < 3 || (length < static_cast<int>(block_buffer_size) && r.blocks[k][length] != 0x03))
            return false;
    }
    return true;
}

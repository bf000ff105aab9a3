/*
 * Puts the stored record of a readout's last run into text or JSON, without asking the ECU
 * anything. The text side picks a wording by readout: faults and life counts go to their own
 * formatters with their recorded data, while the immobiliser bytes are laid out here. The JSON
 * side handles every readout alike, walking labels, codes, bytes and reply flags by one shared
 * index.
 */
#include "readout_words.h"

#include <cstdio>

#include "fault_words.h"

namespace {

std::string immobiliser_text()
{
    const ReadoutRow& row = readout_row(ReadoutId::Immobiliser);
    const ReadoutRecord& record = readout_record(ReadoutId::Immobiliser);
    if (!readout_replied(ReadoutId::Immobiliser))
        return "Immobiliser bytes: no reply from the ECU\n";
    std::string out = "Immobiliser bytes (the program knows no meaning for them):\n";
    for (int i = 0; i < record.count; ++i) {
        char line[64];
        // A byte is printed only when its reply flag is set; 90 comes out as "0x5a  90".
        if (record.replied[i])
            std::snprintf(line, sizeof line, "  %-7s 0x%2.2x %3u\n", row.labels[i], record.bytes[i], record.bytes[i]);
        else
            std::snprintf(line, sizeof line, "  %-7s no reply\n", row.labels[i]);
        out += line;
    }
    return out;
}

} // namespace

bool readout_replied(ReadoutId id)
{
    const ReadoutRecord& record = readout_record(id);
    for (int i = 0; i < record.count; ++i)
        if (record.replied[i])
            return true;
    return false;
}

std::string readout_words_text(ReadoutId id)
{
    switch (id) {
    case ReadoutId::Ram:
        return ram_faults_text(recorded_ram_faults());
    case ReadoutId::Eeprom:
        return stored_faults_text(recorded_stored_faults());
    case ReadoutId::LifeCounts:
        return life_counts_text(recorded_life_counts());
    case ReadoutId::Immobiliser:
        return immobiliser_text();
    }
    // Reached only by an id that none of the cases names.
    return "";
}

nlohmann::ordered_json readout_values_json(ReadoutId id)
{
    const ReadoutRow& row = readout_row(id);
    const ReadoutRecord& record = readout_record(id);
    // Made an array outright, since a default value is null: a record with no entries then gives
    // [].
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    for (int i = 0; i < record.count; ++i)
        values.push_back({{"name", row.labels[i]},
                          {"code", record.codes[i]},
                          {"byte", record.replied[i] ? nlohmann::ordered_json(record.bytes[i]) : nullptr},
                          {"replied", record.replied[i]}});
    return values;
}

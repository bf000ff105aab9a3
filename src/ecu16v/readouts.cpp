/*
 * Turns a table row into a run of blocking ecu_ask calls, one per consecutive code, and leaves the
 * outcome in the record at the same index. Records outlive the run, so a result can be read later
 * without asking the ECU again.
 */
#include "ecu16v/readouts.h"

#include "ecu16v/live_data.h"

// Rows must follow ReadoutId order, because readout_row indexes by the enum value and does not
// check the first field.
const ReadoutRow readout_rows[readout_count] = {
    {ReadoutId::Ram, EcuCommand::RamError1, 3, "Errors currently in RAM (hex)",
     "Ram 1: %2.2x\nRam 2: %2.2x\nRam 3: %2.2x", {"Ram 1", "Ram 2", "Ram 3"}},
    {ReadoutId::Eeprom, EcuCommand::EepromError1, 3, "Errors currently in EEPROM (hex)",
     "Eeprom 1: %2.2x\nEeprom 2: %2.2x\nEeprom 3: %2.2x", {"Eeprom 1", "Eeprom 2", "Eeprom 3"}},
    {ReadoutId::LifeCounts, EcuCommand::LifeCountThrottle, 16, "Error life counts (Hex)",
     "Throttle:\t\t%2.2x\nPressure:\t\t%2.2x\nLambda:\t\t%2.2x\nWater temp:\t%2.2x\nKnock:\t\t%2.2x\n"
     "Air temp:\t\t%2.2x\nMixture:\t\t%2.2x\nVAE (ICV):\t%2.2x\nRPM:\t\t%2.2x\nRAM:\t\t%2.2x\n"
     "Digimatic:\t\t%2.2x\nN/D:\t\t%2.2x\nEeprom:\t\t%2.2x\nEprom:\t\t%2.2x\nSequence:\t%2.2x\n"
     "Cam:\t\t%2.2x",
     {"Throttle", "Pressure", "Lambda", "Water temp", "Knock", "Air temp", "Mixture", "VAE (ICV)", "RPM", "RAM",
      "Digimatic", "N/D", "Eeprom", "Eprom", "Sequence", "Cam"}},
    {ReadoutId::Immobiliser, EcuCommand::ImmobiliserUnivas, 3, "Immobiliser status bytes",
     "Univas:\t%2.2x\nEevas:\t%2.2x\nCrdvas:\t%2.2x", {"Univas", "Eevas", "Crdvas"}},
};

ReadoutRecord readout_records[readout_count];

const ReadoutRecord& run_readout_requests(ReadoutId r)
{
    const ReadoutRow& row = readout_row(r);
    ReadoutRecord& record = readout_records[static_cast<int>(r)];
    record = ReadoutRecord{};
    for (int i = 0; i < row.count; ++i) {
        // For the life counts, first is 32 and count 16, so the last pass (i = 15) sends 47,
        // LifeCountCam.
        auto code = static_cast<std::uint8_t>(static_cast<int>(row.first) + i);
        // Set anew each pass, since ecu_ask leaves it untouched when nothing comes; only replied
        // tells a real 0xFF from a missing reply.
        std::uint8_t byte = 0xFF;
        record.replied[i] = ecu_ask(static_cast<EcuCommand>(code), byte);
        record.codes[i] = code;
        record.bytes[i] = byte;
        record.count = i + 1;
    }
    // A missed reply overwrites the earlier error byte with 0xFF.
    if (r == ReadoutId::Ram) {
        error_bytes.error1 = record.bytes[0];
        error_bytes.error2 = record.bytes[1];
        error_bytes.error3 = record.bytes[2];
    }
    return record;
}

// Leaves error_bytes as the last RAM readout set them.
void reset_readouts()
{
    for (ReadoutRecord& record : readout_records)
        record = ReadoutRecord{};
}

#include "readout_output.h"

#include <cstdio>
#include <cstring>

#include "dashboard/fault_panel.h"
#include "fault_words.h"
#include "readout_words.h"
#include "ecu16v/live_data.h"
#include "shell/shell.h"
#include "stop_handle.h"

namespace {

const Readout readouts[] = {
    {"ram", CmdRam, ReadoutId::Ram, true},
    {"eeprom", CmdEeprom, ReadoutId::Eeprom, false},
    {"ages", CmdErrorAge, ReadoutId::LifeCounts, false},
    {"immobiliser", CmdImmobiliser, ReadoutId::Immobiliser, false},
};

// Below the box, after a blank line: what its bytes mean.
void print_readout_words(ReadoutId id)
{
    std::printf("\n%s", readout_words_text(id).c_str());
}

} // namespace

const Readout* find_readout(const std::string& name)
{
    for (const Readout& r : readouts)
        if (name == r.name)
            return &r;
    return nullptr;
}

int run_readout(CliWindowHost& host, const Readout& readout, bool json, nlohmann::ordered_json object)
{
    const char* caption = readout_row(readout.id).caption;
    bool seen = false;
    std::string text;
    host.take_box = [&](const char* box_text, const char* box_caption) {
        if (seen || std::strcmp(box_caption, caption) != 0)
            return false;
        seen = true;
        text = box_text;
        return true;
    };
    host.send_command(readout.command);
    host.take_box = nullptr;
    // The core's record says which request got a byte: 0xFF from a silent
    // ECU is the fallback, not a reading.
    const bool replied = readout_replied(readout.id);

    // Stopped: what the box would show is the fallback bytes of the
    // requests cut short, no reading.
    if (stop_signal()) {
        std::fprintf(stderr, "dashvane-cli: interrupted; the %s readout did not finish\n", readout.name);
        return 128 + stop_signal();
    }

    if (!seen) {
        std::fprintf(stderr, "dashvane-cli: the %s readout showed nothing\n", readout.name);
        return 1;
    }
    if (json) {
        object["command"] = readout.name;
        object["caption"] = caption;
        object["text"] = text;
        // A byte that did not come is null, and lights no lamp.
        object["values"] = readout_values_json(readout.id);
        if (readout.fault_lamps) {
            nlohmann::ordered_json lamps = nlohmann::ordered_json::array();
            for (int lamp = 0; replied && lamp < fault_lamp_count; ++lamp)
                if (const char* lit = lit_fault_lamp(lamp, error_bytes))
                    lamps.push_back(lit);
            object["lamps"] = lamps;
            object["faults"] = ram_faults_json(recorded_ram_faults())["faults"];
        }
        object["replied"] = replied;
        std::printf("%s\n", object.dump(2).c_str());
    } else {
        std::printf("[%s]\n%s\n", caption, text.c_str());
        print_readout_words(readout.id);
    }
    std::fflush(stdout);
    if (!replied) {
        std::fprintf(stderr, "dashvane-cli: no reply from the ECU\n");
        return 1;
    }
    return 0;
}

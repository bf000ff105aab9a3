/*
 * Runs one readout command through the window host, catches its outcome box and prints it as text
 * or JSON. The table entry from find_readout supplies both the menu command and the caption by
 * which run_readout recognises the box. For JSON, values_of parses the caught text into names and
 * bytes. Whether the ECU replied is judged apart from the text, by the byte counter having moved
 * during the command.
 */
#include "readout_output.h"

#include <cstdio>
#include <cstring>

#include "dashboard/fault_panel.h"
#include "ecu16v/live_data.h"
#include "shell/shell.h"
#include "stop_handle.h"

namespace {

// The captions are compared whole and case-sensitively with those of the boxes, so a changed
// caption there must be changed here too.
const Readout readouts[] = {
    {"ram", CmdRam, "Errors currently in RAM (hex)", true},
    {"eeprom", CmdEeprom, "Errors currently in EEPROM (hex)", false},
    {"ages", CmdErrorAge, "Error life counts (Hex)", false},
    {"immobiliser", CmdImmobiliser, "Immobiliser status bytes", false},
};

// Takes lower case only; any other character gives -1, and values_of then leaves the line out.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Each line of a readout box is "LABEL:", tabs or a space, and two hex
// digits.
nlohmann::ordered_json values_of(const std::string& text)
{
    // An explicit array, so text without a matching line gives [] and not null.
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = text.find('\n', from);
        std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        std::size_t colon = line.find(':');
        // Two characters must follow the colon, so neither digit read below can be the colon or
        // part of the label.
        if (colon != std::string::npos && line.size() >= colon + 3) {
            int high = hex_digit(line[line.size() - 2]), low = hex_digit(line[line.size() - 1]);
            // A line "X:", a tab and "3f" gives the name X and the byte 3 * 16 + 15 = 63.
            if (high >= 0 && low >= 0)
                values.push_back({{"name", line.substr(0, colon)}, {"byte", high * 16 + low}});
        }
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    return values;
}

} // namespace

const Readout* find_readout(const std::string& name)
{
    for (const Readout& r : readouts)
        if (name == r.name)
            return &r;
    return nullptr;
}

int run_readout(CliWindowHost& host, const Readout& readout, bool json, nlohmann::ordered_json object,
                const unsigned long& bytes_received)
{
    bool seen = false;
    std::string text;
    host.take_box = [&](const char* box_text, const char* caption) {
        // Only the first box with the right caption is taken.
        if (seen || std::strcmp(caption, readout.caption) != 0)
            return false;
        seen = true;
        text = box_text;
        return true;
    };
    const unsigned long before = bytes_received;
    host.send_command(readout.command);
    // The hook refers to this function's locals and must not outlive the call.
    host.take_box = nullptr;
    const bool replied = bytes_received != before;

    // Stopped: what the box would show is the fallback bytes of the
    // requests cut short, no reading.
    if (stop_signal()) {
        std::fprintf(stderr, "dashvane-cli: interrupted; the %s readout did not finish\n", readout.name);
        // The shell's convention for a signal: SIGINT, number 2, gives 130.
        return 128 + stop_signal();
    }

    if (!seen) {
        std::fprintf(stderr, "dashvane-cli: the %s readout showed nothing\n", readout.name);
        return 1;
    }
    if (json) {
        object["command"] = readout.name;
        object["caption"] = readout.caption;
        object["text"] = text;
        // With no reply the box shows placeholders (ff): no byte was read,
        // and no lamp is lit by what the ECU never said.
        nlohmann::ordered_json values = values_of(text);
        // The names stay and the bytes become null, so a script can tell a missing reply from a
        // real ff, which is 255.
        if (!replied)
            for (nlohmann::ordered_json& value : values)
                value["byte"] = nullptr;
        object["values"] = values;
        if (readout.fault_lamps) {
            nlohmann::ordered_json lamps = nlohmann::ordered_json::array();
            // Without a reply the loop does not start, and "lamps" is an empty array.
            for (int lamp = 0; replied && lamp < fault_lamp_count; ++lamp)
                if (const char* lit = lit_fault_lamp(lamp, error_bytes))
                    lamps.push_back(lit);
            object["lamps"] = lamps;
        }
        object["replied"] = replied;
        std::printf("%s\n", object.dump(2).c_str());
    } else {
        std::printf("[%s]\n%s\n", readout.caption, text.c_str());
    }
    std::fflush(stdout);
    // The box or object has already gone to stdout by now; a script must look at the exit code or
    // "replied".
    if (!replied) {
        std::fprintf(stderr, "dashvane-cli: no reply from the ECU\n");
        return 1;
    }
    return 0;
}

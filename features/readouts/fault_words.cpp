/*
 * Turns the core's readout records into fault reports and renders them as text or JSON. Each part
 * takes the same path: run_readout_requests fills a record, a recorded_ function copies it into
 * ReadoutByte values, and ram_faults_of or stored_faults_of interprets them. A missing reply is
 * carried along by the `replied` flag of each byte, and byte values are judged only where it is
 * set. check_clear uses the same path to read the memories again after a clear command, so it must
 * run while command_record still holds that command.
 */
#include "fault_words.h"

#include <cstdio>

#include "dashboard/fault_panel.h"
#include "ecu16v/diagnostics.h"
#include "ecu16v/live_data.h"
#include "ecu16v/readouts.h"

namespace {

std::string hex2(unsigned byte)
{
    char text[8];
    // The mask holds the text to two digits whatever the caller passes.
    std::snprintf(text, sizeof text, "%2.2x", byte & 0xFFu);
    return text;
}

std::string bit_name(int error_byte, std::uint8_t bit)
{
    return "error byte " + std::to_string(error_byte) + ", bit 0x" + hex2(bit);
}

bool lamp_lit(const FaultLamp& lamp, std::uint8_t error1, std::uint8_t error2)
{
    // Any error_byte other than 1 is read from error2, so a lamp driven by a third byte would need
    // a change here.
    return ((lamp.error_byte == 1 ? error1 : error2) & lamp.bit) != 0;
}

bool lights_a_lamp(int error_byte, std::uint8_t bit)
{
    for (const FaultLamp& lamp : fault_lamps)
        if (lamp.error_byte == error_byte && lamp.bit == bit)
            return true;
    return false;
}

// Error byte 3's word for `bit`, or "" when a lit lamp's text tells it.
std::string wording_word(std::uint8_t bit, std::uint8_t error1, std::uint8_t error2)
{
    // The names of the unlit lamps that this bit words. One bit may word several lamps.
    std::vector<const char*> off;
    for (const FaultLamp& lamp : fault_lamps)
        for (const auto& w : lamp.wordings)
            if (w.error3_bit == bit) {
                // One lit lamp is enough to drop the word: ram_fault_words already lists that lamp
                // with its text.
                if (lamp_lit(lamp, error1, error2))
                    return "";
                off.push_back(lamp.unlit);
            }
    std::string name = bit_name(3, bit) + ": set ";
    if (off.empty())
        return name + "(no lamp for it)";
    std::string lamps = off[0];
    // Joins two names as "A and B" and three as "A, B and C".
    for (std::size_t i = 1; i < off.size(); ++i)
        lamps += std::string(i + 1 == off.size() ? " and " : ", ") + off[i];
    return name + (off.size() == 1 ? "(it words lamp " + lamps + ", which is off)"
                                   : "(it words lamps " + lamps + ", which are off)");
}

ReadoutByte byte_of(const ReadoutRecord& record, int i)
{
    ReadoutByte b;
    // Past the record's count the default stays, with `replied` false, so a short or empty record
    // reads as no reply.
    if (i < record.count) {
        b.code = record.codes[i];
        b.byte = record.bytes[i];
        b.replied = record.replied[i];
    }
    return b;
}

void copy_three(ReadoutId r, ReadoutByte (&out)[3])
{
    const ReadoutRecord& record = readout_record(r);
    for (int i = 0; i < 3; ++i)
        out[i] = byte_of(record, i);
}

// Not the opposite of none_replied: with one or two of three bytes in, both are false, and the
// callers treat that as a partial answer.
bool all_replied(const ReadoutByte* bytes, int n)
{
    for (int i = 0; i < n; ++i)
        if (!bytes[i].replied)
            return false;
    return true;
}

bool none_replied(const ReadoutByte* bytes, int n)
{
    for (int i = 0; i < n; ++i)
        if (bytes[i].replied)
            return false;
    return true;
}

// "21 04 00 (decimal 33 4 0)", a byte that did not come as "--".
std::string bytes_text(const ReadoutByte* bytes, int n)
{
    std::string hex, dec;
    for (int i = 0; i < n; ++i) {
        // The flag decides, not the value, since 0xFF can also be a real reply. With the middle
        // byte missing, 0x21 and 0x00 give "21 -- 00 (decimal 33 -- 0)".
        hex += (i ? " " : "") + (bytes[i].replied ? hex2(bytes[i].byte) : std::string("--"));
        dec += (i ? " " : "") + (bytes[i].replied ? std::to_string(bytes[i].byte) : std::string("--"));
    }
    return hex + " (decimal " + dec + ")";
}

std::string unanswered_text(const ReadoutByte* bytes, int n)
{
    // Expects at least one silent byte, or the sentence ends without a code. With requests 16 and
    // 17 silent it ends in "request 16, 17".
    std::string codes;
    for (int i = 0; i < n; ++i)
        if (!bytes[i].replied)
            codes += (codes.empty() ? "" : ", ") + std::to_string(bytes[i].code);
    return "no reply from the ECU to request " + codes;
}

nlohmann::ordered_json byte_json(const ReadoutByte& b)
{
    // Each inner pair starts with a string, which makes the JSON library build an object here and
    // not an array.
    return {{"code", b.code}, {"byte", b.replied ? nlohmann::ordered_json(b.byte) : nullptr}, {"replied", b.replied}};
}

nlohmann::ordered_json bytes_json(const ReadoutByte* bytes, int n)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (int i = 0; i < n; ++i)
        out.push_back(byte_json(bytes[i]));
    return out;
}

nlohmann::ordered_json ram_json(const RamFaults& ram)
{
    // Started as an array, so that no faults give [] and not null.
    nlohmann::ordered_json faults = nlohmann::ordered_json::array();
    for (const FaultWord& f : ram.faults)
        faults.push_back({{"byte", f.error_byte}, {"bit", f.bit}, {"lamp", f.lamp}, {"text", f.text}});
    return {{"replied", ram.answered}, {"bytes", bytes_json(ram.bytes, 3)}, {"faults", faults}};
}

nlohmann::ordered_json stored_json(const StoredFaults& stored)
{
    return {{"replied", stored.answered},
            {"bytes", bytes_json(stored.bytes, 3)},
            {"set", stored.any_set},
            {"names", "unknown: the program knows no names for the stored bits"}};
}

std::string ram_text(const RamFaults& ram)
{
    // With nothing received there are no bytes to show, so this case must leave before the line
    // with the bytes is built.
    if (none_replied(ram.bytes, 3))
        return "RAM faults: no reply from the ECU\n";
    std::string out = "RAM faults (error bytes " + bytes_text(ram.bytes, 3) + "):";
    // A partial answer names the silent requests and still goes on to list the faults from the
    // bytes that did come.
    if (!ram.answered)
        out += " " + unanswered_text(ram.bytes, 3) + ";";
    if (ram.faults.empty())
        return out + " no fault set\n";
    out += "\n";
    for (const FaultWord& f : ram.faults)
        out += "  " + f.text + "\n";
    return out;
}

std::string stored_text(const StoredFaults& stored)
{
    if (none_replied(stored.bytes, 3))
        return "Stored faults: no reply from the ECU\n";
    std::string out = "Stored faults (EEPROM bytes " + bytes_text(stored.bytes, 3) + "): ";
    if (!stored.answered)
        out += unanswered_text(stored.bytes, 3) + "; ";
    // any_set is taken from the received bytes only, so after a partial answer this speaks for
    // those alone.
    if (!stored.any_set)
        return out + "no fault set\n";
    return out + "set; the program knows no names for their bits\n";
}

} // namespace

std::vector<FaultWord> ram_fault_words(std::uint8_t error1, std::uint8_t error2, std::uint8_t error3)
{
    // The order is part of the result: lit lamps in panel order, then the lampless bits of bytes 1
    // and 2, then what is left of byte 3.
    std::vector<FaultWord> words;
    ErrorBytes errors;
    errors.error1 = error1;
    errors.error2 = error2;
    errors.error3 = error3;
    // All three bytes go in, because byte 3 can change the text of a lamp that byte 1 or 2 lights.
    for (int lamp = 0; lamp < fault_lamp_count; ++lamp)
        if (const char* text = lit_fault_lamp(lamp, errors))
            words.push_back({fault_lamps[lamp].error_byte, fault_lamps[lamp].bit, true, text});
    const std::uint8_t lamp_bytes[2] = {error1, error2};
    // `bit` is unsigned int so that shifting 0x80 gives 0x100 and ends the loop; in a uint8_t it
    // would wrap to 0 and run forever.
    for (int byte = 1; byte <= 2; ++byte)
        for (unsigned bit = 0x01; bit <= 0x80; bit <<= 1)
            if ((lamp_bytes[byte - 1] & bit) && !lights_a_lamp(byte, static_cast<std::uint8_t>(bit)))
                words.push_back({byte, static_cast<std::uint8_t>(bit), false,
                                 bit_name(byte, static_cast<std::uint8_t>(bit)) + ": set (no lamp for it)"});
    for (unsigned bit = 0x01; bit <= 0x80; bit <<= 1) {
        if (!(error3 & bit))
            continue;
        std::string text = wording_word(static_cast<std::uint8_t>(bit), error1, error2);
        // An empty text means that a lamp listed above already tells this bit.
        if (!text.empty())
            words.push_back({3, static_cast<std::uint8_t>(bit), false, text});
    }
    return words;
}

RamFaults ram_faults_of(const ReadoutByte (&bytes)[3])
{
    RamFaults ram;
    for (int i = 0; i < 3; ++i)
        ram.bytes[i] = bytes[i];
    ram.answered = all_replied(bytes, 3);
    // A byte that never came is the fallback 0xFF, no fault list.
    auto said = [&](int i) { return bytes[i].replied ? bytes[i].byte : std::uint8_t{0}; };
    // Zeros stand in for missing bytes, as 0xFF would set all eight bits and report faults the ECU
    // never sent.
    ram.faults = ram_fault_words(said(0), said(1), said(2));
    return ram;
}

StoredFaults stored_faults_of(const ReadoutByte (&bytes)[3])
{
    StoredFaults stored;
    for (int i = 0; i < 3; ++i) {
        stored.bytes[i] = bytes[i];
        // Without the test of `replied`, the fallback 0xFF of a silent ECU would count as a stored
        // fault.
        if (bytes[i].replied && bytes[i].byte != 0)
            stored.any_set = true;
    }
    stored.answered = all_replied(bytes, 3);
    return stored;
}

RamFaults recorded_ram_faults()
{
    ReadoutByte three[3];
    copy_three(ReadoutId::Ram, three);
    return ram_faults_of(three);
}

StoredFaults recorded_stored_faults()
{
    ReadoutByte three[3];
    copy_three(ReadoutId::Eeprom, three);
    return stored_faults_of(three);
}

LifeCounts recorded_life_counts()
{
    LifeCounts life;
    const ReadoutRow& row = readout_row(ReadoutId::LifeCounts);
    const ReadoutRecord& record = readout_record(ReadoutId::LifeCounts);
    // Starts true and is cleared by the first missing reply; the loop still goes on, so the later
    // counts are filled in.
    life.answered = true;
    for (int i = 0; i < 16; ++i) {
        // The label is set whether or not a reply came, so the text can name the count that is
        // missing.
        life.counts[i].label = row.labels[i];
        life.counts[i].count = byte_of(record, i);
        life.answered = life.answered && life.counts[i].count.replied;
    }
    return life;
}

FaultReport read_fault_report()
{
    FaultReport report;
    run_readout_requests(ReadoutId::Ram);
    // Each part is copied out of its record right after its run, before the next requests go out.
    report.ram = recorded_ram_faults();
    run_readout_requests(ReadoutId::Eeprom);
    report.stored = recorded_stored_faults();
    run_readout_requests(ReadoutId::LifeCounts);
    report.life = recorded_life_counts();
    return report;
}

std::string life_counts_text(const LifeCounts& life)
{
    bool any = false;
    // One reply among the sixteen is enough for the full list; only a completely silent ECU gets
    // the single line.
    for (const LifeCount& c : life.counts)
        any = any || c.count.replied;
    if (!any)
        return "Life counts: no reply from the ECU\n";
    std::string out = "Life counts:\n";
    for (const LifeCount& c : life.counts) {
        char line[64];
        // Labels are padded to 11 characters and counts to 3, so the columns line up; a count of
        // 12 is followed by (0x0c).
        if (c.count.replied)
            std::snprintf(line, sizeof line, "  %-11s %3u (0x%2.2x)\n", c.label, c.count.byte, c.count.byte);
        else
            std::snprintf(line, sizeof line, "  %-11s no reply\n", c.label);
        out += line;
    }
    return out;
}

nlohmann::ordered_json life_counts_json(const LifeCounts& life)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const LifeCount& c : life.counts)
        out.push_back({{"label", c.label},
                       {"code", c.count.code},
                       {"count", c.count.replied ? nlohmann::ordered_json(c.count.byte) : nullptr},
                       {"replied", c.count.replied}});
    return out;
}

std::string fault_report_text(const FaultReport& report)
{
    return ram_text(report.ram) + stored_text(report.stored) + life_counts_text(report.life);
}

nlohmann::ordered_json fault_report_json(const FaultReport& report)
{
    // "life_counts" is an object here, with "replied" beside the array in "counts", while
    // life_counts_json alone returns just the array.
    return {{"ram", ram_json(report.ram)},
            {"stored", stored_json(report.stored)},
            {"life_counts", {{"replied", report.life.answered}, {"counts", life_counts_json(report.life)}}}};
}

std::string ram_faults_text(const RamFaults& ram)
{
    // The work stays in the unnamed namespace function that fault_report_text also calls, so both
    // always word the faults alike.
    return ram_text(ram);
}

std::string stored_faults_text(const StoredFaults& stored)
{
    return stored_text(stored);
}

nlohmann::ordered_json ram_faults_json(const RamFaults& ram)
{
    return ram_json(ram);
}

nlohmann::ordered_json stored_faults_json(const StoredFaults& stored)
{
    return stored_json(stored);
}

ClearReport check_clear()
{
    ClearReport report;
    // A reference, not a copy: `replied` is read again after the readouts below, which must
    // therefore leave command_record alone.
    const CommandRecord& sent = command_record;
    // Set before the early return, so a report of NotSent still names the request it is about.
    report.request.code = static_cast<std::uint8_t>(EcuCommand::ClearErrors);
    // Another command run since the clear also ends here, with the default NotSent and no request
    // going out.
    if (sent.command != EcuCommand::ClearErrors || !sent.confirmed)
        return report;
    report.request.byte = sent.reply;
    report.request.replied = sent.replied;
    // The memories are read even when the clear got no reply, so the report can still show their
    // state.
    run_readout_requests(ReadoutId::Ram);
    report.ram = recorded_ram_faults();
    run_readout_requests(ReadoutId::Eeprom);
    report.stored = recorded_stored_faults();
    // Tested first: without a reply, an empty RAM does not show that the clear was what emptied
    // it.
    if (!sent.replied)
        report.outcome = ClearOutcome::NoReply;
    else if (report.ram.answered && report.ram.faults.empty())
        report.outcome = ClearOutcome::Cleared;
    else
        report.outcome = ClearOutcome::StillSet;
    return report;
}

std::string clear_report_text(const ClearReport& report)
{
    std::string out;
    switch (report.outcome) {
    case ClearOutcome::NotSent:
        // Returns at once, because the stored bytes were not read and the line about them would
        // wrongly say the ECU did not reply.
        return "nothing was sent\n";
    case ClearOutcome::NoReply:
        out = "no reply from the ECU to the clear request: whether anything was cleared is unknown; run faults\n";
        break;
    case ClearOutcome::Cleared:
        out = "cleared: no fault in RAM\n";
        break;
    case ClearOutcome::StillSet:
        // StillSet also covers an incomplete RAM read, which must not be worded as a fault that
        // remains.
        if (!report.ram.answered) {
            out = "unknown whether cleared: " + unanswered_text(report.ram.bytes, 3) + " after the clear request\n";
        } else {
            std::string names;
            // Two remaining faults read "still set: Knock, Maximum enrichment".
            for (const FaultWord& f : report.ram.faults)
                names += (names.empty() ? "" : ", ") + f.text;
            out = "still set: " + names + "\n";
        }
        break;
    }
    // The ECU may keep its stored faults through a clear: say what it did.
    if (none_replied(report.stored.bytes, 3))
        return out + "stored faults: no reply from the ECU\n";
    if (!report.stored.any_set)
        return out + "stored faults: none set (EEPROM bytes " + bytes_text(report.stored.bytes, 3) + ")\n";
    return out + "stored faults: still set (EEPROM bytes " + bytes_text(report.stored.bytes, 3) +
           "); the program knows no names for their bits\n";
}

nlohmann::ordered_json clear_report_json(const ClearReport& report)
{
    // Indexed by the enum's value, so the strings must keep the order of ClearOutcome, and a new
    // outcome needs its string in the same place.
    static const char* const outcomes[] = {"cleared", "still set", "no reply", "not sent"};
    nlohmann::ordered_json out = {{"outcome", outcomes[static_cast<int>(report.outcome)]},
                                  {"request", byte_json(report.request)}};
    // Both keys are absent when nothing was sent, since nothing was read; default records would
    // look like a silent ECU.
    if (report.outcome != ClearOutcome::NotSent) {
        out["ram"] = ram_json(report.ram);
        out["stored"] = stored_json(report.stored);
    }
    return out;
}

int clear_exit_code(const ClearReport& report)
{
    // Stored faults do not count: with RAM empty and the EEPROM bytes still set, the result is 0.
    return report.outcome == ClearOutcome::Cleared ? 0 : 1;
}

// The faults in words: a table over the RAM error bytes against the names
// the panel would light, and the readouts and the clear on the simulated
// ECU (answering, keeping its faults, silent).
#include <gmock/gmock.h>

#include "ecu16v/diagnostics.h"
#include "ecu16v/live_data.h"
#include "ecu16v/readouts.h"
#include "ecu16v_fixture.h"
#include "fault_words.h"

using ::testing::ElementsAreArray;

namespace {

// Only the wording is kept, in the order given, because ElementsAreArray compares position by
// position and the expected lists therefore fix the order of the words too.
std::vector<std::string> texts(const std::vector<FaultWord>& words)
{
    std::vector<std::string> out;
    for (const FaultWord& w : words)
        out.push_back(w.text);
    return out;
}

// The three RAM error bytes as they come from requests 15, 16 and 17, and the words they should
// give, in order.
struct WordsCase {
    std::uint8_t e1, e2, e3;
    std::vector<std::string> expected;
};

// Bytes 1 and 2 light the lamps, and byte 3 mostly chooses between two wordings of a lamp that is
// already lit: 0x02 in byte 1 is "Maximum enrichment" alone, but "Maximum lean-down" with 0x01 in
// byte 3. Lamp words come first, byte 1 before byte 2 and low bit before high, then the bits that
// light nothing.
TEST(FaultWords, EachBitByItsLampOrSaidToLightNone)
{
    // The last row checks that no set bit is lost or told twice: all 24 bits give twelve lamp
    // words and five bits without a lamp, while the other seven bits of byte 3 only change the
    // wording of lit lamps.
    const WordsCase cases[] = {
        {0x00, 0x00, 0x00, {}},
        {0x01, 0x00, 0x00, {"VAE open or closed"}},
        {0x02, 0x00, 0x00, {"Maximum enrichment"}},
        {0x02, 0x00, 0x01, {"Maximum lean-down"}},
        {0x04, 0x00, 0x00, {"Air temp sensor O/C"}},
        {0x04, 0x00, 0x02, {"Air temp sensor S/C"}},
        {0x08, 0x00, 0x00, {"Knock"}},
        {0x10, 0x00, 0x00, {"Water temp sensor O/C"}},
        {0x10, 0x00, 0x04, {"Water temp sensor S/C"}},
        {0x20, 0x00, 0x00, {"Lambda sensor"}},
        {0x40, 0x00, 0x80, {"Pressure sensor S/C"}},
        {0x80, 0x00, 0x10, {"Throttle valve sensor S/C"}},
        {0x00, 0x01, 0x00, {"Cam sensor O/C"}},
        {0x00, 0x02, 0x00, {"Signal panel sequence"}},
        {0x00, 0x04, 0x00, {"Eprom, eeprom, or ram"}},
        {0x00, 0x80, 0x20, {"SMOT sensor S/C"}},
        {0x00, 0x80, 0x60, {"Multiple SMOT errors"}},
        // The bits that light no lamp.
        {0x00, 0x78, 0x08,
         {"error byte 2, bit 0x08: set (no lamp for it)", "error byte 2, bit 0x10: set (no lamp for it)",
          "error byte 2, bit 0x20: set (no lamp for it)", "error byte 2, bit 0x40: set (no lamp for it)",
          "error byte 3, bit 0x08: set (no lamp for it)"}},
        // Wording bits whose lamps are off.
        {0x00, 0x00, 0x04, {"error byte 3, bit 0x04: set (it words lamp Water temperature, which is off)"}},
        {0x00, 0x00, 0x40,
         {"error byte 3, bit 0x40: set (it words lamps Cam sensor and SMOT sensor, which are off)"}},
        // 0x40 words the lit cam lamp: no word of its own.
        {0x00, 0x01, 0x40, {"Cam sensor S/C"}},
        {0x21, 0x04, 0x00, {"VAE open or closed", "Lambda sensor", "Eprom, eeprom, or ram"}},
        {0xFF, 0xFF, 0xFF,
         {"VAE open or closed", "Maximum lean-down", "Air temp sensor S/C", "Knock", "Water temp sensor S/C",
          "Lambda sensor", "Pressure sensor S/C", "Throttle valve sensor S/C", "Cam sensor S/C",
          "Signal panel sequence", "Eprom, eeprom, or ram", "Multiple SMOT errors",
          "error byte 2, bit 0x08: set (no lamp for it)", "error byte 2, bit 0x10: set (no lamp for it)",
          "error byte 2, bit 0x20: set (no lamp for it)", "error byte 2, bit 0x40: set (no lamp for it)",
          "error byte 3, bit 0x08: set (no lamp for it)"}},
    };
    // The bytes are streamed as int because a uint8_t would print as a character, and in hex to
    // match the table.
    for (const WordsCase& c : cases)
        EXPECT_THAT(texts(ram_fault_words(c.e1, c.e2, c.e3)), ElementsAreArray(c.expected))
            << std::hex << int(c.e1) << " " << int(c.e2) << " " << int(c.e3);
}

TEST(FaultWords, TheFallbackOfASilentEcuIsNoFaultList)
{
    // Each entry is the request, the value and whether it was answered. The 0xFF here is only a
    // filler: taken as data it would give the whole list of the table's last row, so the flag has
    // to be looked at before the value.
    ReadoutByte silent[3] = {{15, 0xFF, false}, {16, 0xFF, false}, {17, 0xFF, false}};
    RamFaults ram = ram_faults_of(silent);
    EXPECT_FALSE(ram.answered);
    EXPECT_TRUE(ram.faults.empty());
    EXPECT_EQ(ram_faults_text(ram), "RAM faults: no reply from the ECU\n");
    // JSON gives null for the missing byte, so that a reader cannot mistake the filler for a value
    // of 255.
    EXPECT_TRUE(ram_faults_json(ram)["bytes"][0]["byte"].is_null());

    // A byte that came is worded; the one that did not is said so.
    ReadoutByte part[3] = {{15, 0x08, true}, {16, 0xFF, false}, {17, 0x00, true}};
    // The missing byte stands as "--" in both the hex and the decimal list, which keeps the other
    // two in their places, and its request number is named. Knock comes from 0x08 in the first
    // byte.
    EXPECT_EQ(ram_faults_text(ram_faults_of(part)),
              "RAM faults (error bytes 08 -- 00 (decimal 8 -- 0)): no reply from the ECU to request 16;\n"
              "  Knock\n");
}

struct FaultReportTest : Ecu16vTest {
    // Fills the simulated ECU's memories. The parameters are references to arrays of three, so a
    // list of more than three bytes does not compile. The life counts become 0, 17, 34 up to 255,
    // all different, so a count read from the wrong place shows.
    void set(const std::uint8_t (&ram)[3], const std::uint8_t (&eeprom)[3])
    {
        std::copy(ram, ram + 3, ecu.ram_errors);
        std::copy(eeprom, eeprom + 3, ecu.eeprom_errors);
        for (int i = 0; i < 16; ++i)
            ecu.life_counts[i] = static_cast<std::uint8_t>(i * 17);
    }
    // The clear command as the window runs it, answered yes.
    ClearReport clear()
    {
        // The answer has to be queued before the command runs, since the command asks its question
        // during the call. check_clear() comes last because it judges what the command left
        // behind.
        host.replies.push_back({AnswerYes, 0});
        on_command(40008);
        return check_clear();
    }
};

TEST_F(FaultReportTest, TheReportNamesRamFaultsAndGivesStoredBytesAndCounts)
{
    set({0x21, 0x04, 0x00}, {0x00, 0x10, 0x00});
    FaultReport report = read_fault_report();
    // The requests expected on the line, in order: three for RAM, three for the EEPROM and sixteen
    // for the life counts, 22 bytes in all. A request repeated, left out or moved fails the
    // comparison.
    std::vector<std::uint8_t> expected;
    for (int code : {15, 16, 17, 29, 30, 31})
        expected.push_back(static_cast<std::uint8_t>(code));
    for (int code = 32; code <= 47; ++code)
        expected.push_back(static_cast<std::uint8_t>(code));
    EXPECT_THAT(written(), ElementsAreArray(expected));
    EXPECT_TRUE(host.boxes.empty());
    // Reading the report also fills the shared error_bytes, not just the report it returns.
    EXPECT_EQ(error_bytes.error1, 0x21);
    std::string text = fault_report_text(report);
    // The text is compared exactly up to the life counts. 0x21 is 0x20 + 0x01, so byte 1 gives two
    // words, and 0x04 in byte 2 gives the third. The stored bytes are shown without words.
    EXPECT_EQ(text.substr(0, text.find("Life counts")),
              "RAM faults (error bytes 21 04 00 (decimal 33 4 0)):\n"
              "  VAE open or closed\n"
              "  Lambda sensor\n"
              "  Eprom, eeprom, or ram\n"
              "Stored faults (EEPROM bytes 00 10 00 (decimal 0 16 0)): set; the program knows no names for their "
              "bits\n");
    // The count at index 3 is 3 * 17 = 51, or 0x33.
    EXPECT_NE(text.find("  Water temp   51 (0x33)\n"), std::string::npos) << text;
    nlohmann::ordered_json json = fault_report_json(report);
    EXPECT_EQ(json["ram"]["faults"].size(), 3u);
    EXPECT_EQ(json["ram"]["faults"][1]["text"], "Lambda sensor");
    EXPECT_EQ(json["stored"]["bytes"][1]["byte"], 16);
    // The last index, 15, gives 15 * 17 = 255, the largest value a byte can hold.
    EXPECT_EQ(json["life_counts"]["counts"][15]["label"], "Cam");
    EXPECT_EQ(json["life_counts"]["counts"][15]["count"], 255);
}

TEST_F(FaultReportTest, ASilentEcuGivesNoReplyForEachReadout)
{
    // Each of the three parts reports the silence for itself, and no filler value reaches the
    // text.
    peer.faults.silent = true;
    EXPECT_EQ(fault_report_text(read_fault_report()),
              "RAM faults: no reply from the ECU\nStored faults: no reply from the ECU\n"
              "Life counts: no reply from the ECU\n");
}

TEST_F(FaultReportTest, TheClearIsJudgedByReadingTheMemoriesAgain)
{
    // Every case starts with Knock (0x08) in both memories. The outcome and the exit code follow
    // the clear itself, and the stored faults get a line of their own.
    struct {
        sim::ClearMode mode;
        ClearOutcome outcome;
        const char* text;
    } cases[] = {
        {sim::ClearMode::Clears, ClearOutcome::Cleared,
         "cleared: no fault in RAM\nstored faults: none set (EEPROM bytes 00 00 00 (decimal 0 0 0))\n"},
        {sim::ClearMode::KeepsFaults, ClearOutcome::StillSet,
         "still set: Knock\nstored faults: still set (EEPROM bytes 08 00 00 (decimal 8 0 0)); the program knows "
         "no names for their bits\n"},
        {sim::ClearMode::Silent, ClearOutcome::NoReply,
         "no reply from the ECU to the clear request: whether anything was cleared is unknown; run faults\n"
         "stored faults: still set (EEPROM bytes 08 00 00 (decimal 8 0 0)); the program knows no names for their "
         "bits\n"},
    };
    for (const auto& c : cases) {
        set({0x08, 0x00, 0x00}, {0x08, 0x00, 0x00});
        // Memories and events are set afresh on each pass: the Clears case empties both memories,
        // and written() would otherwise still hold the requests of the pass before.
        ecu.clear_mode = c.mode;
        line.clear_events();
        ClearReport report = clear();
        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(clear_report_text(report), c.text);
        EXPECT_EQ(clear_exit_code(report), c.outcome == ClearOutcome::Cleared ? 0 : 1);
        // 134 is the clear request, followed by the RAM and EEPROM reads. The reads are made even
        // when the clear got no reply, which is how the Silent case can still tell the stored
        // bytes.
        EXPECT_THAT(written(), ElementsAreArray(std::vector<std::uint8_t>{134, 15, 16, 17, 29, 30, 31}));
    }
}

// A declined clear has an outcome of its own, apart from NoReply, but its exit code is 1 as well:
// 0 is for a clear that was seen to work.
TEST_F(FaultReportTest, ADeclinedClearSendsNothingAndReadsNothing)
{
    host.replies.push_back({AnswerNo, 0});
    on_command(40008);
    ClearReport report = check_clear();
    EXPECT_EQ(report.outcome, ClearOutcome::NotSent);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(clear_exit_code(report), 1);
}

} // namespace

/*
 * Puts questions to the user, sends commands to the ECU and shows the results in message boxes.
 * Readouts run their requests and format the bytes at once, without asking. Most commands take
 * their wording from one table, pass through confirm_and_send and leave what happened in
 * command_record. The rev counter test goes its own way: it asks, runs a fixed sequence of
 * queries, waits for a loose result byte and sets engine_variant to None meanwhile, without
 * touching command_record.
 */
#include "ecu16v/diagnostics.h"

#include <cstdio>

#include "app/engine_variant.h"
#include "app/window_host.h"
#include "ecu16v/readouts.h"
#include "serial/serial_line.h"

namespace {

// A readout's requests, then its box, made from its row of the table.
void show_readout(ReadoutId r)
{
    const ReadoutRow& row = readout_row(r);
    const std::uint8_t* b = run_readout_requests(r).bytes;
    char text[256];
    // Every readout gets all sixteen bytes; a format uses its first ones.
    std::snprintf(text, sizeof text, row.format, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9],
                  b[10], b[11], b[12], b[13], b[14], b[15]);
    main_window->message_box(text, row.caption, BoxIconInformation, BoxOwner::MainWindow);
}

constexpr const char* think_twice = "Think twice :)";
constexpr const char* stop_engine_first = "Ensure engine is stopped before continuing...";
constexpr const char* sure_test = "Are you sure you want to do this?";
constexpr const char* sure_clear = "Are you sure that's what you want to do?";

struct Confirmation {
    EcuCommand command;
    const char* middle;
    const char* closing;
};

// Found by command, so the order of rows does not matter. A command without a row here gets no box
// from confirm_command and is not sent.
const Confirmation confirmations[] = {
    {EcuCommand::ClearErrors, "This command will clear the error data on the engine management unit.", sure_clear},
    {EcuCommand::TestFuelPump, "This will test the fuel pump for thirty seconds.", sure_test},
    {EcuCommand::TestInjectorSequence, "This will test each injector five times for five seconds.", sure_test},
    {EcuCommand::TestSparkCoil, "This will test the spark coil for five seconds.", sure_test},
    {EcuCommand::TestVae, "This will test the VAE (aka the ICR) for five seconds.", sure_test},
    {EcuCommand::TestOverboost, "This will test the overboost valve for 5 seconds.\nAssuming you have a turbo, of course.",
     sure_test},
    {EcuCommand::TestPowerModule2, "This will test powermodule two, whatever that is, for five seconds.", sure_test},
    {EcuCommand::TestInjector1, "This will test injector 1 five times in five seconds.", sure_test},
    {EcuCommand::TestInjector2, "This will test injector 2 five times in five seconds.", sure_test},
    {EcuCommand::TestInjector3, "This will test injector 3 five times in five seconds.", sure_test},
    {EcuCommand::TestInjector4, "This will test injector 4 five times in five seconds.", sure_test},
};

// Only an explicit yes counts; any other answer from the box is a refusal.
bool confirmed(const char* text)
{
    return main_window->message_box(text, think_twice, BoxIconQuestion | BoxYesNo, BoxOwner::MainWindow) ==
           AnswerYes;
}

// Holds the three lines of a question in its own buffer, cut at 255 characters. The text lives
// only as long as the object.
struct ConfirmationText {
    char text[256];
    ConfirmationText(const char* middle, const char* closing)
    {
        std::snprintf(text, sizeof text, "%s\n%s\n%s", stop_engine_first, middle, closing);
    }
};

void confirm_command(EcuCommand command)
{
    for (const Confirmation& c : confirmations) {
        if (c.command == command) {
            // The temporary lasts until the call returns, so its text is valid while the box is
            // open and the command runs.
            confirm_and_send(ConfirmationText(c.middle, c.closing).text, command);
            return;
        }
    }
}

// Also serves as a mark: run_rev_counter_test compares the pointer, not the letters, to choose its
// caption. Return this constant, not another literal with the same words.
constexpr const char* engine_running = "Engine must be stopped to do this test";

// Loose bytes straight from the line: no purge, no request, no lamp. Zeros
// and empty reads are passed over until a non-zero byte or the deadline.
bool wait_for_test_result(std::uint8_t& result)
{
    // The loop tests the deadline after reading, so the line is read at least once. The last read
    // may end somewhat past it.
    std::int64_t deadline = main_window->now_ms() + rev_counter_result_wait_ms;
    do {
        // Taken to tell a read that waited from one that came back at once.
        std::int64_t before = main_window->now_ms();
        std::uint8_t byte = 0;
        std::size_t got = read_line_bytes(&byte, 1);
        if (got == 1 && byte != 0) {
            // Written only on success; after a timeout the caller's value is unchanged.
            result = byte;
            return true;
        }
        // A line that is gone returns at once; do not spin on it.
        if (got == 0 && main_window->now_ms() == before)
            main_window->sleep_ms(10);
    } while (main_window->now_ms() < deadline);
    return false;
}

// Steps 3 to 7 of the test: the message to show.
const char* rev_counter_outcome()
{
    // A silent ECU gives the fallback 1, so it counts as a running engine.
    if (ecu_query(EcuCommand::RevPeriodHigh, 1) != 0 || ecu_query(EcuCommand::RevPeriodLow, 1) != 0)
        return engine_running;
    // The fallback 0 differs from the expected 0xAA, so silence counts as a refusal. The same
    // holds for 0x89 below.
    if (ecu_query(EcuCommand::EnterTestMode, 0) != 0xAA)
        return "ECU won't go into test mode";
    // Asked only once test mode is confirmed; each failed step ends the sequence with its own
    // message.
    if (ecu_query(EcuCommand::TestRevCounter, 0) != 0x89)
        return "ECU did not respond to test request";
    std::uint8_t result = 0;
    if (!wait_for_test_result(result))
        return "ECU did not report a test result";
    // The first non-zero byte decides: 0xFF is a pass, and any other, such as 0x01, a failure.
    return result == 0xFF ? "Test completed successfully" : "ECU reports test failure";
}

} // namespace

CommandRecord command_record;

void read_ram_errors() { show_readout(ReadoutId::Ram); }
void read_eeprom_errors() { show_readout(ReadoutId::Eeprom); }
void read_error_life_counts() { show_readout(ReadoutId::LifeCounts); }
void read_immobiliser_status() { show_readout(ReadoutId::Immobiliser); }

// Fills a local record and stores it only at the end, so command_record keeps the previous command
// while the box is open and the answer is awaited.
void confirm_and_send(const char* text, EcuCommand command)
{
    CommandRecord record;
    record.command = command;
    // A refused question gets a number too, so each finished call can be told from the one before
    // even when the command is the same.
    record.sequence = command_record.sequence + 1;
    record.confirmed = confirmed(text);
    if (record.confirmed) {
        // The window makes nothing of the answer; the record keeps it.
        std::uint8_t reply = 0;
        // `replied` keeps the result of the call. Look at it before `reply`, where 0 may just be
        // the starting value.
        record.replied = ecu_ask(command, reply);
        record.reply = reply;
    }
    command_record = record;
}

// The sequence starts afresh as well, so numbers from before a reset can come again.
void reset_diagnostics()
{
    command_record = CommandRecord{};
    reset_readouts();
}

void run_rev_counter_test()
{
    ConfirmationText ask("This will test the rev counter. It should show 3750rpm for two seconds.", sure_test);
    // A refusal leaves before engine_variant is touched and sends nothing.
    if (!confirmed(ask.text))
        return;

    EngineVariant saved = engine_variant;
    // Stays None through all the queries, the wait and the result box. There must be no return
    // before the line that puts the saved variant back.
    engine_variant = EngineVariant::None;
    const char* message = rev_counter_outcome();
    main_window->message_box(message, message == engine_running ? "Stop engine!" : "Rev Counter test", BoxOk,
                             BoxOwner::MainWindow);
    engine_variant = saved;
}

// These wrappers only name the command. A new one needs its row in the confirmations table, or it
// does nothing.
void clear_error_codes() { confirm_command(EcuCommand::ClearErrors); }
void test_fuel_pump() { confirm_command(EcuCommand::TestFuelPump); }
void test_injector_sequence() { confirm_command(EcuCommand::TestInjectorSequence); }
void test_spark_coil() { confirm_command(EcuCommand::TestSparkCoil); }
void test_vae() { confirm_command(EcuCommand::TestVae); }
void test_overboost() { confirm_command(EcuCommand::TestOverboost); }
void test_power_module_2() { confirm_command(EcuCommand::TestPowerModule2); }
void test_injector_1() { confirm_command(EcuCommand::TestInjector1); }
void test_injector_2() { confirm_command(EcuCommand::TestInjector2); }
void test_injector_3() { confirm_command(EcuCommand::TestInjector3); }
void test_injector_4() { confirm_command(EcuCommand::TestInjector4); }

// Gives the table's own sentence, without the lines around it, or null for a command that has no
// row. The rev counter test is one of those, as its text is built where it is used.
const char* confirmation_middle(EcuCommand command)
{
    for (const Confirmation& c : confirmations)
        if (c.command == command)
            return c.middle;
    return nullptr;
}

/*
 * Describes the 16V actuator tests and words their outcome as text or JSON. recorded_test_start
 * looks up the core's last command in the table and copies its result into a TestStart; the text
 * and JSON functions then work from that copy alone, so they can run after command_record has
 * moved on. A TestStart without a test gives empty text or JSON null. live_values_text stands
 * apart and reads the current engine_readings.
 */
#include "actuator_tests.h"

#include <cstdio>

#include "ecu16v/diagnostics.h"
#include "ecu16v/live_values.h"

// Each `quoted` is checked against the core's confirmation in the tests,
// so a changed text cannot leave a stale duration here.
const ActuatorTest actuator_tests[] = {
    {EcuCommand::TestFuelPump, "fuel pump test", "for thirty seconds", 30, nullptr},
    {EcuCommand::TestInjectorSequence, "injector sequence test", "each injector five times for five seconds", 20,
     "assumed 20 s: five seconds for each of the four injectors, one after the other"},
    {EcuCommand::TestSparkCoil, "power module 1 test", "for five seconds", 5, nullptr},
    {EcuCommand::TestVae, "VAE test", "for five seconds", 5, nullptr},
    {EcuCommand::TestOverboost, "overboost test", "for 5 seconds", 5, nullptr},
    {EcuCommand::TestPowerModule2, "power module 2 test", "for five seconds", 5, nullptr},
    {EcuCommand::TestInjector1, "injector 1 test", "five times in five seconds", 5, nullptr},
    {EcuCommand::TestInjector2, "injector 2 test", "five times in five seconds", 5, nullptr},
    {EcuCommand::TestInjector3, "injector 3 test", "five times in five seconds", 5, nullptr},
    {EcuCommand::TestInjector4, "injector 4 test", "five times in five seconds", 5, nullptr},
};
// Taken here, where the table's size is known: the header declares the array without one, so other
// files need this count to loop over it.
const int actuator_test_count = sizeof actuator_tests / sizeof actuator_tests[0];

// The pointer leads into the static table, so it stays valid and must not be freed.
const ActuatorTest* find_actuator_test(EcuCommand command)
{
    for (const ActuatorTest& t : actuator_tests)
        if (t.command == command)
            return &t;
    return nullptr;
}

TestStart recorded_test_start()
{
    TestStart start;
    start.test = find_actuator_test(command_record.command);
    // The other fields keep their defaults here, even if the last command was confirmed and
    // answered, so look at `test` before reading them.
    if (!start.test)
        return start;
    start.sent = command_record.confirmed;
    start.answered = command_record.replied;
    start.reply = command_record.reply;
    return start;
}

std::string test_start_text(const TestStart& start)
{
    if (!start.test)
        return "";
    std::string name = start.test->name;
    // The order of the checks matters: an unsent request also has no answer, and must not be
    // reported as a silent ECU.
    if (!start.sent)
        return name + ": not sent\n";
    if (!start.answered)
        return name + ": no reply from the ECU to the request; it may not be running\n";
    char text[160];
    // A fuel pump test answered with 0x00 reads: fuel pump test: ECU answered (0x00); it runs 30 s
    // ("for thirty seconds").
    std::snprintf(text, sizeof text, "%s: ECU answered (0x%2.2x); it runs %d s (\"%s\"%s%s)\n", name.c_str(),
                  start.reply, start.test->seconds, start.test->quoted, start.test->assumed ? ", " : "",
                  start.test->assumed ? start.test->assumed : "");
    return text;
}

std::string test_end_text(const TestStart& start, bool over)
{
    // `sent` is not consulted below, so call this only for a test whose request went out.
    if (!start.test)
        return "";
    std::string said = start.answered ? "ECU answered" : "no reply from the ECU";
    std::string seconds = std::to_string(start.test->seconds);
    // Says only that the time has passed: `over` comes from the caller's wait, not from the ECU.
    if (over)
        return std::string(start.test->name) + ": " + said + ", " + seconds + " s over\n";
    return std::string(start.test->name) + ": " + said + "; the wait was ended, the ECU's test goes on for its " +
           seconds + " s\n";
}

nlohmann::ordered_json test_start_json(const TestStart& start)
{
    if (!start.test)
        return nullptr;
    // An unanswered request has "reply" null, so that the default 0 cannot be taken for a reply
    // byte of 0. The ordered type keeps the keys as listed.
    nlohmann::ordered_json out = {{"test", start.test->name},
                                  {"code", static_cast<int>(start.test->command)},
                                  {"sent", start.sent},
                                  {"replied", start.answered},
                                  {"reply", start.answered ? nlohmann::ordered_json(start.reply) : nullptr},
                                  {"seconds", start.test->seconds},
                                  {"quoted", start.test->quoted}};
    // The key is left out, not null, when the duration was read straight from the quoted words.
    if (start.test->assumed)
        out["assumed"] = start.test->assumed;
    return out;
}

std::string live_values_text()
{
    std::string out;
    for (const LiveValue& v : live_values) {
        char item[64];
        // The still empty `out` marks the first item, which gets no separator. The precision given
        // through * must be an int, hence the cast of decimals.
        std::snprintf(item, sizeof item, "%s%s %.*f %s", out.empty() ? "" : "  ", v.log_name,
                      static_cast<int>(v.gauge.decimals), static_cast<double>(engine_readings.*v.reading), v.unit);
        out += item;
    }
    return out;
}

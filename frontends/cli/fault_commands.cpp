/*
 * Runs the fault readout, the clear and the actuator tests, each as a callback handed to
 * run_window_work. Each step that can take long is followed by a look at stop_signal(), so a
 * report cut short by Ctrl-C is not printed as if it were whole. The clear and the tests go
 * through send_command, and what happened is then read back from what the session recorded, not
 * from a return value. Reports go to stdout; the countdown and error lines go to stderr, so
 * redirected output holds only the report.
 */
#include "fault_commands.h"

#include <cstdio>
#include <string>

#include "actuator_tests.h"
#include "app/command_ids.h"
#include "ecu16v/diagnostics.h"
#include "fault_words.h"
#include "session.h"
#include "stop_handle.h"

namespace {

void print(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

int interrupted(const char* what)
{
    std::fprintf(stderr, "dashvane-cli: interrupted; %s did not finish\n", what);
    // The shell's convention for a program ended by a signal: SIGINT is 2, so 130.
    return 128 + stop_signal();
}

// The wait of an answered test: a countdown with the live values on a
// terminal, as the tick polls them; elsewhere nothing until the end.
bool wait_for_test(CliWindowHost& host, const TestStart& start, bool polled)
{
    const std::int64_t begin = host.now_ms();
    const std::int64_t length = std::int64_t{start.test->seconds} * 1000;
    bool over = host.run_ticks(0, static_cast<long>(length), [&] {
        if (!host.stderr_is_tty())
            return;
        // Rounded up, so 1 ms left still shows 1 s: for a 5 s test 1200 ms in, (3800 + 999) / 1000
        // gives 4.
        std::int64_t left = (length - (host.now_ms() - begin) + 999) / 1000;
        std::string line = std::string(start.test->name) + ": " + std::to_string(left < 0 ? 0 : left) +
                           " s left  " +
                           (polled ? live_values_text() : std::string("(no live values without --engine)"));
        host.status(line.c_str());
    });
    host.end_status();
    return over;
}

} // namespace

int run_faults_command(const Invocation& in, const Command&)
{
    return run_window_work(in, [&](CliWindowHost&, nlohmann::ordered_json& json) -> int {
        FaultReport report = read_fault_report();
        if (stop_signal())
            return interrupted("faults");
        if (in.json) {
            // Set before the update, because ordered_json keeps insertion order and "command" is
            // to come first.
            json["command"] = "faults";
            nlohmann::ordered_json words = fault_report_json(report);
            json.update(words);
            print(json.dump(2) + "\n");
        } else {
            print(fault_report_text(report));
        }
        // One answered readout of the three is enough for success; the report is printed either
        // way.
        if (!report.ram.answered && !report.stored.answered && !report.life.answered) {
            std::fprintf(stderr, "dashvane-cli: no reply from the ECU\n");
            return ExitFailed;
        }
        return ExitOk;
    });
}

int run_clear_command(const Invocation& in, const Command& command)
{
    return run_window_work(in, [&](CliWindowHost& host, nlohmann::ordered_json&) -> int {
        host.send_command(command.menu_command);
        if (stop_signal())
            return interrupted("the clear");
        // Declined: nothing was sent, and the session says so.
        if (!command_record.confirmed)
            return ExitOk;
        ClearReport report = check_clear();
        if (stop_signal())
            return interrupted("the check after the clear");
        print(clear_report_text(report));
        return clear_exit_code(report);
    });
}

int run_test_command(const Invocation& in, const Command& command)
{
    return run_window_work(in, [&](CliWindowHost& host, nlohmann::ordered_json&) -> int {
        host.send_command(command.menu_command);
        TestStart start = recorded_test_start();
        if (stop_signal() || !start.sent)
            return ExitOk; // declined or stopped: the session tells
        print(test_start_text(start));
        if (!start.answered)
            return ExitFailed;
        if (in.no_wait)
            return ExitOk;
        bool over = wait_for_test(host, start, in.engine == CmdNa16V || in.engine == CmdTurbo16V);
        print(test_end_text(start, over));
        return over ? ExitOk : 128 + stop_signal();
    });
}

/*
 * Prints boxes and questions on stderr, keeps a status line there and runs the timer's ticks from
 * whichever loop is waiting. The due times lie in grid_: message_box, through wait_tick_or_input,
 * and run_ticks both wait for them and call tick(), so ticks go on while a question is open. A
 * stop signal cuts the waits short, and each loop then asks stop_signal() itself. Printed boxes
 * and adapter messages call end_status() first, which closes a status line still open.
 */
#include "cli_window_host.h"

#include <cstdio>
#include <string>

#include "console.h"
#include "shell/shell.h"
#include "stop_handle.h"

CliWindowHost::CliWindowHost(bool answer_yes) : answer_yes_(answer_yes), stderr_is_tty_(stderr_is_terminal()) {}

int CliWindowHost::message_box(const char* text, const char* caption, unsigned style, BoxOwner)
{
    if (answer_box)
        return answer_box(text, caption, style);
    end_status();
    // A question is not offered to take_box, whose bool could not carry a yes or a no.
    if ((style & 0x0F) != BoxYesNo && take_box && take_box(text, caption))
        return AnswerOk;
    std::fprintf(stderr, "[%s]\n%s\n", caption, text);
    if ((style & 0x0F) != BoxYesNo)
        return AnswerOk;
    if (answer_yes_) {
        std::fputs("yes/no? yes (--yes)\n", stderr);
        return AnswerYes;
    }
    // Once a quit is posted nothing is asked; this no leaves declined_ unset, as after a stop
    // signal.
    if (quit_posted())
        return AnswerNo;
    std::fputs("yes/no? ", stderr);
    std::fflush(stderr);
    // The box's own loop: the ticks go on while the question waits.
    std::string line;
    for (;;) {
        if (stop_signal()) {
            std::fputs("\n", stderr);
            return AnswerNo;
        }
        if (!wait_tick_or_input(true))
            continue;
        char c;
        int n = read_input_byte(c);
        if (n < 0)
            continue;
        // End of input is a no whatever was typed before it: "y" without a newline does not count.
        if (n == 0) {
            std::fputs("no (end of input)\n", stderr);
            declined_ = true;
            return AnswerNo;
        }
        if (c == '\n')
            break;
        line += c;
    }
    // An answer from a pipe was not echoed: shown, so the next line starts
    // on a line of its own.
    if (!stdin_is_terminal())
        std::fprintf(stderr, "%s\n", line.c_str());
    if (line == "y" || line == "yes" || line == "Y" || line == "YES" || line == "Yes")
        return AnswerYes;
    declined_ = true;
    return AnswerNo;
}

void CliWindowHost::repaint_now()
{
    canvas_.paint();
}

void CliWindowHost::start_timer()
{
    grid_.start(now_ms());
}

void CliWindowHost::stop_timer()
{
    grid_.stop();
}

void CliWindowHost::sleep_ms(unsigned ms)
{
    sleep_unless_stopped(ms);
}

void CliWindowHost::tick()
{
    grid_.take(now_ms());
    on_timer();
}

bool CliWindowHost::wait_tick_or_input(bool watch_input)
{
    // Without a running timer there is no due time, so the wait ends after 500 ms and the caller
    // looks round again.
    std::int64_t left = grid_.running() ? grid_.due() - now_ms() : 500;
    if (left > 0) {
        ConsoleWait waited = wait_input_or_stop(static_cast<int>(left), watch_input);
        if (waited == ConsoleWait::Input)
            return true;
        if (waited == ConsoleWait::Stopped)
            return false; // the caller looks
    }
    if (grid_.running() && grid_.due() <= now_ms())
        tick();
    return false;
}

bool CliWindowHost::run_ticks(long ticks, long ms, const std::function<void()>& after_tick)
{
    long ran = 0;
    std::int64_t until = now_ms() + ms;
    while ((ticks == 0 || ran < ticks) && (ms == 0 || grid_.due_by(now_ms(), until)) && !quit_posted() && grid_.running()) {
        if (stop_signal())
            return false;
        // After a sleep the loop starts over rather than ticking at once: the sleep may have ended
        // on the stop signal, and the limits and the quit must be read again.
        std::int64_t left = grid_.due() - now_ms();
        if (left > 0) {
            sleep_unless_stopped(static_cast<unsigned>(left));
            continue;
        }
        if (before_tick)
            before_tick();
        tick();
        ++ran;
        if (after_tick)
            after_tick();
    }
    return !stop_signal();
}

void CliWindowHost::tell_line_changes(LineStatus& status)
{
    status.on_lost = [this](const std::string& path, const std::string& reason) {
        end_status();
        std::fprintf(stderr, "dashvane-cli: adapter lost: %s (%s); opening it again once it is back\n", path.c_str(),
                     reason.c_str());
    };
    status.on_back = [this](const std::string& path) {
        end_status();
        std::fprintf(stderr, "dashvane-cli: adapter back: %s\n", path.c_str());
    };
}

void CliWindowHost::status(const char* text)
{
    if (stderr_is_tty_) {
        // The escape clears to the end of the line, so a shorter text leaves nothing of a longer
        // one.
        std::fprintf(stderr, "\r%s\033[K", text);
        status_open_ = true;
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
    std::fflush(stderr);
}

void CliWindowHost::end_status()
{
    if (status_open_)
        std::fputs("\n", stderr);
    status_open_ = false;
}

void CliWindowHost::send_destroy()
{
    if (destroy_refused)
        return destroy_refused();
    HostBase::send_destroy();
}

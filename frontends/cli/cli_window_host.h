// The headless window host: message boxes on stderr with their captions,
// questions answered on the terminal (or all with yes), the 500 ms timer
// run by a loop of its own, the dashboard on an image for the snapshot.
//   Implements: message boxes and questions on the terminal, repaint on
//   the image, the timer as a tick loop, sleep and waits that end on the
//   stop handle, the line's changes and a status line on stderr; the rest
//   as CanvasHost and HostBase.
//   Leaves out: a menu and a port list anyone sees (the core's calls are
//   kept), drawing when no snapshot is asked for.
#pragma once

#include <cstdint>
#include <functional>

#include "canvas_host.h"
#include "line_status.h"
#include "tick_grid.h"

class CliWindowHost : public CanvasHost {
public:
    // `answer_yes`: every question is answered yes without asking.
    explicit CliWindowHost(bool answer_yes);

    int message_box(const char* text, const char* caption, unsigned style, BoxOwner owner) override;
    void repaint_now() override;
    void start_timer() override;
    void stop_timer() override;
    // Ends early on the stop signal.
    void sleep_ms(unsigned ms) override;

    // Delivers timer ticks until `ticks` have run, or for `ms` milliseconds
    // (the ticks due within them), or until the quit or the stop signal; 0
    // is no limit. `after_tick` runs after each. False when stopped.
    bool run_ticks(long ticks, long ms = 0, const std::function<void()>& after_tick = {});
    // Runs before each tick of run_ticks, when set: the line watched while
    // the core's ticks do not use it.
    std::function<void()> before_tick;
    // When the next tick is due on now_ms()'s clock; -1 while the timer
    // is stopped.
    std::int64_t next_tick_ms() const { return grid_.running() ? grid_.due() : -1; }

    // The adapter lost and back, told once each on stderr.
    void tell_line_changes(LineStatus& status);

    // A status line on stderr that the next one replaces (on a terminal;
    // elsewhere one line each).
    void status(const char* text);
    void end_status();
    bool stderr_is_tty() const { return stderr_is_tty_; }

    // A question answered no (not with --yes, nor cut short by a signal).
    bool declined() const { return declined_; }

    // When set, each information box is offered to it first; one it takes
    // (returns true for) is not printed.
    std::function<bool(const char* text, const char* caption)> take_box;
    // When set, every box goes to it instead, questions too, and it gives
    // the answer; nothing is printed (the workshop, whose page asked).
    std::function<int(const char* text, const char* caption, unsigned style)> answer_box;
    // When set, the core's end of the program is not run but told to it:
    // a port the workshop's page chose that does not open leaves the
    // program running with no port open, for the page to pick another.
    std::function<void()> destroy_refused;
    void send_destroy() override;

private:
    // Waits for the next tick or for input on stdin, whichever is first,
    // running the tick when due. True when stdin has input.
    bool wait_tick_or_input(bool watch_input);
    void tick();

    bool answer_yes_;
    TickGrid grid_;
    bool stderr_is_tty_;
    bool status_open_ = false;
    bool declined_ = false;
};

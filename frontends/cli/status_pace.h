// How often the log's status line is printed on stderr: on a terminal it
// is one line redrawn each tick; elsewhere (a pipe, a file, a journal) a
// line a minute, so a 10-hour log leaves a few hundred lines, not 72,000.
#pragma once

#include <cstdint>
#include <string>

// How much the log's status line says on stderr.
enum class Verbosity { Quiet, Normal, Verbose };

class StatusPace {
public:
    StatusPace(Verbosity verbosity, bool on_terminal) : verbosity_(verbosity), on_terminal_(on_terminal) {}

    // Whether the line of a tick at `now_ms` is printed: every tick on a
    // terminal or with Verbose, never with Quiet, else the first, one a
    // minute, and one whenever `warning` (adapter lost, no reply, rows
    // lost) is not what the last line printed said.
    bool due(std::int64_t now_ms, const std::string& warning)
    {
        bool show = verbosity_ == Verbosity::Verbose ||
                    (verbosity_ == Verbosity::Normal && (on_terminal_ || !shown_any_ ||
                                                         now_ms - last_ms_ >= 60000 || warning != last_warning_));
        if (show) {
            shown_any_ = true;
            last_ms_ = now_ms;
            last_warning_ = warning;
        }
        last_shown_ = show;
        return show;
    }

    // Whether the last line went unprinted: the summary then prints it.
    bool last_unshown() const { return !last_shown_; }

private:
    Verbosity verbosity_;
    bool on_terminal_;
    bool shown_any_ = false;
    bool last_shown_ = false;
    std::int64_t last_ms_ = 0;
    std::string last_warning_;
};

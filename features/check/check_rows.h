// What the adapter check does alike on every platform: the table of rows
// with their verdicts, the wording of a rate set and read back, and the
// active checks, which write bytes through the line port as the program
// opens it (echo, one live poll, the 20V wake-up or probe). The passive
// checks ask the platform (check_posix.cpp, check_win32.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "serial/line_port.h"

enum class Verdict { Ok, Warn, Fail };

const char* verdict_name(Verdict v);

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string hex_bytes(const std::uint8_t* bytes, std::size_t n);

constexpr std::uint32_t dialogue_baud = 7680; // the 16V dialogue, and every open
constexpr std::uint32_t link_baud = 4800;      // the 20V link
constexpr std::uint32_t wake_up_baud = 5;

class Table {
public:
    // With `json` the table is one JSON object on one line, printed at
    // its end: {"port": ..., "rows": [{"check", "verdict", "reason"}, ...],
    // "failed": N, "warned": N}.
    Table(std::FILE* out, const std::string& title, bool json) : out_(out), title_(title), json_(json) {}
    // Printed as it comes, so a slow check shows what ran before it.
    void row(const char* check, Verdict verdict, const std::string& reason)
    {
        if (json_) {
            rows_json_.push_back({{"check", check}, {"verdict", verdict_name(verdict)}, {"reason", reason}});
        } else {
            if (!rows_)
                std::fprintf(out_, "%s\n  %-11s %-7s %s\n", title_.c_str(), "check", "verdict", "reason");
            std::fprintf(out_, "  %-11s %-7s %s\n", check, verdict_name(verdict), reason.c_str());
            std::fflush(out_);
        }
        ++rows_;
        if (verdict == Verdict::Fail)
            ++failed;
        else if (verdict == Verdict::Warn)
            ++warned;
    }
    void end()
    {
        if (json_) {
            nlohmann::ordered_json port = {
                {"port", title_}, {"rows", rows_json_}, {"failed", failed}, {"warned", warned}};
            std::fprintf(out_, "%s\n", port.dump().c_str());
        } else if (!failed && !warned) {
            std::fprintf(out_, "  all checks passed\n");
        } else {
            std::fprintf(out_, "  %d failed, %d with a warning\n", failed, warned);
        }
        std::fflush(out_);
    }
    int failed = 0;
    int warned = 0;

private:
    std::FILE* out_;
    std::string title_;
    bool json_;
    nlohmann::ordered_json rows_json_ = nlohmann::ordered_json::array();
    int rows_ = 0;
};

struct Engine {
    bool is_16v = false;
    bool is_20v = false;
    bool turbo_20v = false;
};


Engine engine_of(unsigned command);

// The path as a user may have written it, cut where it is too long to show.
std::string shown(const std::string& path);

// The row of a rate asked of the driver: `set` whether it took it,
// `reported` what it reads back (0 when it reads back nothing).
void rate_row(Table& table, const char* check, std::uint32_t baud, bool needed, bool set, std::uint32_t reported);

// The active checks on a port opened and set up as the program does it:
// echo, then by engine one live poll, the 20V Turbo wake-up or the 20V NA
// probe. `write_error` gives the text of a write that failed.
void active_rows(Table& table, const Engine& engine, LinePort& port, std::string (*write_error)());

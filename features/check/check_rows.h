// What the adapter check does alike on every platform: the table of rows
// with their verdicts, the wording of a rate set and read back, and the
// active checks, which write bytes through the line port as the program
// opens it (echo, one live poll, the 20V wake-up or probe). The passive
// checks ask the platform (check_posix.cpp, check_win32.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/engine_variant.h"
#include "blocklink/link_startup.h"
#include "ecu16v/ecu_query.h"
#include "serial/line_port.h"

enum class Verdict { Ok, Warn, Fail };

const char* verdict_name(Verdict v);

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string hex_bytes(const std::uint8_t* bytes, std::size_t n);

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
            std::fprintf(out_, "  %-11s %-7s %s\n", check, verdict_name(verdict), wrapped(reason).c_str());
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
            std::fprintf(out_, "%s\n", json().dump().c_str());
        } else {
            if (!failed && !warned)
                std::fprintf(out_, "  all checks passed%s\n",
                             line_tried ? "" : "; nothing answered on it, as nothing was asked (give --engine)");
            else
                std::fprintf(out_, "  %d failed, %d with a warning\n", failed, warned);
            if (!outcome.empty())
                std::fprintf(out_, "%s\n", outcome.c_str());
        }
        std::fflush(out_);
    }
    // The JSON table, of the rows so far (kept with `json` only).
    nlohmann::ordered_json json() const
    {
        return {{"port", title_}, {"rows", rows_json_}, {"failed", failed}, {"warned", warned}};
    }
    // Rows wrapped at this many columns (0: not wrapped), for a console.
    void wrap_at(std::size_t columns) { columns_ = columns; }
    const std::string& title() const { return title_; }
    int failed = 0;
    int warned = 0;
    // Whether bytes were written to the line, and what came back in plain
    // words, the table's last line ("COM3: the cable answers; ...").
    bool line_tried = false;
    std::string outcome;

private:
    // The reason in lines of the columns left after the check and verdict.
    std::string wrapped(const std::string& reason) const
    {
        const std::size_t indent = 22;
        if (!columns_ || indent + reason.size() <= columns_)
            return reason;
        std::string out, line;
        std::size_t from = 0;
        while (from < reason.size()) {
            std::size_t end = reason.find(' ', from);
            std::string word = reason.substr(from, end == std::string::npos ? std::string::npos : end - from);
            if (!line.empty() && indent + line.size() + 1 + word.size() > columns_) {
                out += line + "\n" + std::string(indent, ' ');
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
            from = end == std::string::npos ? reason.size() : end + 1;
        }
        return out + line;
    }

    std::FILE* out_;
    std::size_t columns_ = 0;
    std::string title_;
    bool json_;
    nlohmann::ordered_json rows_json_ = nlohmann::ordered_json::array();
    int rows_ = 0;
};

// Whether the engine checked for (null when none was named) speaks the
// 16V dialogue, or the 20V link.
bool on_16v_dialogue(const Engine* engine);
bool on_20v_link(const Engine* engine);

// The path as a user may have written it, cut where it is too long to show.
std::string shown(const std::string& path);

// The row of a rate asked of the driver ("rate 7680"): `set` whether it
// took it, `reported` what it reads back (0 when it reads back nothing).
void rate_row(Table& table, std::uint32_t baud, bool needed, bool set, std::uint32_t reported);

// After the tables of every port listed: where the active checks run,
// when they did not run here.
void every_port_footer(std::FILE* out, bool json, unsigned engine);

// The active checks on a port opened and set up as the program does it:
// echo, then by engine one live poll, the 20V Turbo wake-up or the 20V NA
// probe. `write_error` gives the text of a write that failed.
void active_rows(Table& table, const Engine* engine, LinePort& port, std::string (*write_error)());

// The check on a port the program holds, the workshop's line: `passive`
// runs the passive rows on the device the port lends (false when it is not
// usable), then the active rows run on the port itself, and the port is set
// back to the rate and read time-out it had. With no device to lend (the
// adapter is lost) the open row says so and nothing else runs. The table
// as `dashvane-cli --json check` gives it, with its "outcome" beside.
nlohmann::ordered_json held_port_check(Table& table, const Engine* engine, LinePort& port,
                                       const std::function<bool(std::intptr_t device)>& passive,
                                       std::string (*write_error)());

#include "datalog/log_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::array<const char*, live_value_count> names_of_values()
{
    std::array<const char*, live_value_count> names{};
    for (std::size_t i = 0; i < live_value_count; ++i)
        names[i] = live_values[i].log_name;
    return names;
}

} // namespace

const std::array<const char*, live_value_count> log_value_names = names_of_values();

namespace {

const std::string header_text = live_log_header();
const std::string_view header = header_text;
constexpr std::string_view time_column = "time_s, ";
// The values, three error bytes, an empty column, the percentages: 24.
constexpr int row_columns = 2 * log_value_count + 4;

// A year of logging at two rows a second is about 1.3 GB.
constexpr std::size_t max_log_bytes = std::size_t{2} << 30;

// The first bytes of a file are those of one of the two headers (or too
// few to tell).
bool starts_like_a_log(std::string_view text)
{
    for (std::string_view head : {header, time_column}) {
        std::size_t n = std::min(text.size(), head.size());
        if (text.substr(0, n) == head.substr(0, n))
            return true;
    }
    return false;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// A field is shown in a message only when it is short text: a binary file
// should not reach the terminal.
std::string shown(std::string_view field)
{
    if (field.size() > 24)
        return "a long field";
    for (char c : field)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return "a field that is not text";
    return "'" + std::string(field) + "'";
}

bool parse_double(std::string_view field, double& out)
{
    const char* end = field.data() + field.size();
    auto [ptr, ec] = std::from_chars(field.data(), end, out, std::chars_format::fixed);
    return ec == std::errc() && ptr == end && !field.empty() && std::isfinite(out);
}

bool parse_int(std::string_view field, int& out)
{
    const char* end = field.data() + field.size();
    auto [ptr, ec] = std::from_chars(field.data(), end, out);
    return ec == std::errc() && ptr == end && !field.empty();
}

struct LineParser {
    const std::string& name;
    std::string& error;

    bool fail(std::size_t line, const std::string& what)
    {
        error = name + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    // One row, without its line end.
    bool row(std::string_view text, std::size_t line, bool has_time, std::size_t index, LogRow& row)
    {
        std::string_view fields[row_columns + 1];
        const int wanted = row_columns + (has_time ? 1 : 0);
        int count = 0;
        for (;;) {
            std::size_t comma = text.find(',');
            if (count < wanted)
                fields[count] = trim(text.substr(0, comma));
            ++count;
            if (comma == std::string_view::npos)
                break;
            text.remove_prefix(comma + 1);
        }
        if (count != wanted)
            return fail(line, std::to_string(count) + " columns where a row has " + std::to_string(wanted));

        int column = 0;
        auto column_name = [&](int c) { return "column " + std::to_string(c + 1); };
        if (has_time) {
            if (!parse_double(fields[0], row.time_s))
                return fail(line, column_name(0) + " (time_s): " + shown(fields[0]) + " is not a number");
            column = 1;
        } else {
            row.time_s = static_cast<double>(index) * log_seconds_per_row;
        }
        for (int i = 0; i < log_value_count; ++i, ++column)
            if (!parse_double(fields[column], row.values[i]))
                return fail(line, column_name(column) + " (" + log_value_names[i] + "): " + shown(fields[column]) +
                                      " is not a number");
        for (int i = 0; i < 3; ++i, ++column) {
            int byte = 0;
            if (!parse_int(fields[column], byte) || byte < 0 || byte > 255)
                return fail(line, column_name(column) + " (error " + std::to_string(i + 1) + "): " +
                                      shown(fields[column]) + " is not a byte 0 to 255");
            row.errors[i] = static_cast<std::uint8_t>(byte);
        }
        // The ", ," between the error bytes and the percentages.
        if (!fields[column].empty())
            return fail(line, column_name(column) + ": " + shown(fields[column]) + " where the column is empty");
        ++column;
        for (int i = 0; i < log_value_count; ++i, ++column)
            if (!parse_int(fields[column], row.percents[i]))
                return fail(line, column_name(column) + " (" + log_value_names[i] + " %): " + shown(fields[column]) +
                                      " is not a whole number");
        return true;
    }
};

} // namespace

bool parse_engine_log(std::string_view text, const std::string& name, EngineLog& log, std::string& error)
{
    log = EngineLog{};
    if (text.empty()) {
        error = name + ": the file is empty, not an engine log";
        return false;
    }
    LineParser parser{name, error};
    std::size_t line = 0;
    while (!text.empty()) {
        ++line;
        std::size_t newline = text.find('\n');
        const bool ended = newline != std::string_view::npos;
        std::string_view content = text.substr(0, newline);
        text.remove_prefix(ended ? newline + 1 : text.size());
        if (!content.empty() && content.back() == '\r')
            content.remove_suffix(1);

        if (line == 1) {
            if (content == header) {
                log.has_time = false;
            } else if (content.substr(0, time_column.size()) == time_column &&
                       content.substr(time_column.size()) == header) {
                log.has_time = true;
            } else {
                return parser.fail(1, "not an engine log: the first line is not the log's header");
            }
            continue;
        }
        if (!ended) {
            log.warnings.push_back(name + ":" + std::to_string(line) +
                                   ": the last row has no line end (the log was cut short); skipped");
            break;
        }
        if (content.empty())
            return parser.fail(line, "an empty line where a row belongs");
        LogRow row;
        if (!parser.row(content, line, log.has_time, log.rows.size(), row))
            return false;
        if (log.has_time && !log.rows.empty() && row.time_s < log.rows.back().time_s)
            return parser.fail(line, "time_s goes back from the row before");
        log.rows.push_back(row);
    }
    if (log.rows.empty()) {
        error = name + ": the log holds no rows, only its header";
        return false;
    }
    return true;
}

bool read_engine_log(const std::string& path, EngineLog& log, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[65536];
    std::size_t got;
    bool too_large = false;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
        // What does not start like a log is refused by its first line: no
        // need to read a large file of something else (or /dev/zero) whole.
        if (text.size() == got && !starts_like_a_log(text))
            break;
        if (text.size() > max_log_bytes) {
            too_large = true;
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    const int read_errno = errno;
    std::fclose(file);
    if (failed) {
        error = "cannot read " + path + ": " + std::strerror(read_errno);
        return false;
    }
    if (too_large) {
        error = path + ": larger than " + std::to_string(max_log_bytes >> 20) + " MiB, more than a log of a year";
        return false;
    }
    return parse_engine_log(text, path, log, error);
}

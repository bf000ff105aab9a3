/*
 * Reads a CSV engine log line by line, checks each line strictly and hands the good rows to a sink
 * one at a time. Text in memory is split at its newlines directly, while a file is read in pieces
 * that PieceLines joins into lines; both routes feed the same LogLines, which has LineParser take
 * a row apart. They share the caller's error string, which doubles as the failure flag, so it is
 * emptied before the first line and looked at again in finish(). The two functions that fill an
 * EngineLog are scans whose sink appends to its rows.
 */
#include "datalog/log_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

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

// The next constants build on each other and are initialised from top to bottom: the view points
// into this string, and max_header_bytes needs the view's size. Keep them in this order.
const std::string header_text = live_log_header();
const std::string_view header = header_text;
constexpr std::string_view time_column = "time_s, ";
// The values, three error bytes, an empty column, the percentages: 24.
constexpr int row_columns = 2 * log_value_count + 4;
// The longer header and its CR.
const std::size_t max_header_bytes = time_column.size() + header.size() + 1;

// The first bytes of a file are those of one of the two headers (or too
// few to tell).
bool starts_like_a_log(std::string_view text)
{
    // Compares only as many bytes as both sides have, so "ti" still passes for "time_s, " and
    // empty text passes for either.
    for (std::string_view head : {header, time_column}) {
        std::size_t n = std::min(text.size(), head.size());
        if (text.substr(0, n) == head.substr(0, n))
            return true;
    }
    return false;
}

// Takes off spaces only. A tab stays in the field and makes the number parsers refuse it.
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
    // The casts matter where char is signed: a byte such as 0xE9 would be negative there and pass
    // for a control character.
    for (char c : field)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return "a field that is not text";
    return "'" + std::string(field) + "'";
}

// Takes the field only if the number uses all of it. The fixed format stops "1e3" at the "e", so
// it is refused, and isfinite refuses "inf" and "nan", which from_chars itself accepts. The
// decimal sign is a point whatever the locale.
bool parse_double(std::string_view field, double& out)
{
    const char* end = field.data() + field.size();
    auto [ptr, ec] = std::from_chars(field.data(), end, out, std::chars_format::fixed);
    return ec == std::errc() && ptr == end && !field.empty() && std::isfinite(out);
}

bool parse_int(std::string_view field, int& out)
{
    // "12.5" stops at the point and fails the end test; a number too large for int comes back as
    // an error code.
    const char* end = field.data() + field.size();
    auto [ptr, ec] = std::from_chars(field.data(), end, out);
    return ec == std::errc() && ptr == end && !field.empty();
}

struct LineParser {
    const std::string& name;
    std::string& error;

    // Returns false so that a check can set the message and leave in one statement.
    bool fail(std::size_t line, const std::string& what)
    {
        error = name + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    // One row, without its line end.
    bool row(std::string_view text, std::size_t line, bool has_time, std::size_t index, LogRow& row)
    {
        // Room for the 24 columns and the time column. Fields past the wanted number are counted
        // but not stored, so a row with too many commas cannot overrun the array and the message
        // still gives its true count.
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
            // A comma at the very end leaves empty text, which the next round counts as one more,
            // empty, field: "1,2," has three.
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
            // Without a time column the position gives the time: the row with index 7 is at 3.5 s.
            row.time_s = static_cast<double>(index) * log_seconds_per_row;
        }
        // The column counter runs on through all the loops below. With a time column the values
        // are fields 1 to 10, the errors 11 to 13, the empty one 14 and the percentages 15 to 24;
        // messages count from one, so they show each one higher.
        for (int i = 0; i < log_value_count; ++i, ++column)
            if (!parse_double(fields[column], row.values[i]))
                return fail(line, column_name(column) + " (" + log_value_names[i] + "): " + shown(fields[column]) +
                                      " is not a number");
        // Parsed as int and checked before the narrowing, so 256 is refused and does not become 0.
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
        // Any int is taken here, also a negative one or one above 100.
        for (int i = 0; i < log_value_count; ++i, ++column)
            if (!parse_int(fields[column], row.percents[i]))
                return fail(line, column_name(column) + " (" + log_value_names[i] + " %): " + shown(fields[column]) +
                                      " is not a whole number");
        return true;
    }
};

// The log's lines in order, each checked as it comes; the rows go to the
// sink. False once the log is refused (`error` set) or has ended (a last
// line without its line end).
class LogLines {
public:
    // Keeps references to all four arguments, so they must outlive this object. What an earlier
    // scan left in `scan` is dropped.
    LogLines(const std::string& name, const LogRowSink& sink, LogScan& scan, std::string& error)
        : parser_{name, error}, name_(name), sink_(sink), scan_(scan)
    {
        scan_ = LogScan{};
    }

    std::size_t next_line() const { return line_ + 1; }

    // `ended` tells whether a newline followed the content. False means stop, either with the
    // error set or, for a cut last row, with only a warning.
    bool line(std::string_view content, bool ended)
    {
        ++line_;
        if (!content.empty() && content.back() == '\r')
            content.remove_suffix(1);
        // The header must match to the byte, and it decides for the whole log whether rows have a
        // time. It is checked before `ended`, so a lone header without a newline passes here and
        // finish() then reports that there are no rows.
        if (line_ == 1) {
            if (content == header) {
                scan_.has_time = false;
            } else if (content.substr(0, time_column.size()) == time_column &&
                       content.substr(time_column.size()) == header) {
                scan_.has_time = true;
            } else {
                return parser_.fail(1, "not an engine log: the first line is not the log's header");
            }
            return true;
        }
        // Stands before the test for a cut row, so an overlong last line is refused rather than
        // skipped with a warning.
        if (content.size() > max_log_line_bytes)
            return parser_.fail(line_, "a line of more than " + std::to_string(max_log_line_bytes) +
                                           " bytes, longer than any row");
        if (!ended) {
            scan_.warnings.push_back(name_ + ":" + std::to_string(line_) +
                                     ": the last row has no line end (the log was cut short); skipped");
            return false;
        }
        if (content.empty())
            return parser_.fail(line_, "an empty line where a row belongs");
        LogRow row;
        // scan_.rows has not been raised yet, so it is this row's index from 0.
        if (!parser_.row(content, line_, scan_.has_time, scan_.rows, row))
            return false;
        // Equal times are allowed, and the first row may start at any time.
        if (scan_.has_time && scan_.rows > 0 && row.time_s < last_time_)
            return parser_.fail(line_, "time_s goes back from the row before");
        last_time_ = row.time_s;
        ++scan_.rows;
        // The row is out of our hands now: if a later line is refused, the sink has already had
        // the rows before it.
        sink_(row);
        return true;
    }

    // After the last line.
    bool finish()
    {
        if (!parser_.error.empty())
            return false;
        // Also reached when the only row was cut short, in which case its warning is in the scan
        // as well.
        if (scan_.rows == 0) {
            parser_.error = name_ + ": the log holds no rows, only its header";
            return false;
        }
        return true;
    }

private:
    LineParser parser_;
    const std::string& name_;
    const LogRowSink& sink_;
    LogScan& scan_;
    std::size_t line_ = 0;
    double last_time_ = 0.0;
};

std::string too_large(const std::string& path)
{
    return path + ": larger than " + std::to_string(max_log_bytes >> 20) + " MiB, more than a log of a year";
}

} // namespace

bool scan_engine_log(std::string_view text, const std::string& name, const LogRowSink& sink, LogScan& scan,
                     std::string& error)
{
    error.clear();
    // Made before the test for empty text, so that `scan` is reset for an empty file too.
    LogLines lines(name, sink, scan, error);
    if (text.empty()) {
        error = name + ": the file is empty, not an engine log";
        return false;
    }
    // The newline goes with its line, so a text that ends in one leaves nothing behind and no
    // empty last line is seen.
    while (!text.empty()) {
        std::size_t newline = text.find('\n');
        const bool ended = newline != std::string_view::npos;
        std::string_view content = text.substr(0, newline);
        text.remove_prefix(ended ? newline + 1 : text.size());
        if (!lines.line(content, ended))
            break;
    }
    return lines.finish();
}

namespace {

// A regular file is refused by its size before a byte is read; a file that
// is no regular file (a FIFO, /dev/zero) is counted as it is read.
bool larger_than_a_log(const std::string& path)
{
    // The error_code overloads do not throw. A path that cannot be examined counts as not too
    // large, and opening it then gives the message.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status))
        return false;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    return !ec && size > max_log_bytes;
}

// The file's pieces cut into lines, a line that spans pieces carried over.
class PieceLines {
public:
    explicit PieceLines(LogLines& lines) : lines_(lines) {}

    bool going() const { return going_; }

    void piece(std::string_view chunk)
    {
        while (going_ && !chunk.empty()) {
            std::size_t newline = chunk.find('\n');
            if (newline == std::string_view::npos) {
                carry_.append(chunk);
                break;
            }
            std::string_view content = chunk.substr(0, newline);
            // Only a line begun in an earlier piece is copied; one that lies whole in this piece
            // is passed on as a view.
            if (!carry_.empty()) {
                carry_.append(content);
                content = carry_;
            }
            going_ = lines_.line(content, true);
            // Not before the call above, since `content` may point into carry_.
            carry_.clear();
            chunk.remove_prefix(newline + 1);
        }
        // A first line that cannot become the header, or any line longer
        // than a row can be, is refused without reading on (/dev/zero).
        bool hopeless = lines_.next_line() == 1 ? !starts_like_a_log(carry_) || carry_.size() > max_header_bytes
                                                : carry_.size() > max_log_line_bytes + 1;
        // Passed as an ended line so that line() refuses it with its usual message. The one byte
        // over the limit leaves room for a CR: 65538 bytes without it are still 65537, above
        // 65536.
        if (going_ && hopeless)
            going_ = lines_.line(carry_, true);
    }

    void stop() { going_ = false; }

    // The last line, which has no newline.
    void last()
    {
        // Nothing is carried when the file ended with a newline.
        if (going_ && !carry_.empty())
            lines_.line(carry_, false);
    }

private:
    LogLines& lines_;
    std::string carry_; // the line read so far
    bool going_ = true;
};

} // namespace

bool scan_engine_log_file(const std::string& path, const LogRowSink& sink, LogScan& scan, std::string& error,
                          std::uint64_t limit)
{
    error.clear();
    if (larger_than_a_log(path)) {
        scan = LogScan{};
        error = too_large(path);
        return false;
    }
    // Binary mode, so that Windows passes the bytes on unchanged.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // The file in pieces, as long as its lines make a log.
    LogLines lines(path, sink, scan, error);
    PieceLines pieces(lines);
    std::vector<char> buffer(65536);
    std::uint64_t total = 0;
    std::size_t got;
    // Never asks for more than is left of the limit: with a limit of 100000 the reads are 65536
    // and then at most 34464 bytes. The default limit is one byte above max_log_bytes, just enough
    // for the size test below to notice a file that is too large.
    while (pieces.going() && total < limit &&
           (got = std::fread(buffer.data(), 1, static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - total)),
                             file)) > 0) {
        total += got;
        if (total > max_log_bytes) {
            error = too_large(path);
            pieces.stop();
            break;
        }
        pieces.piece(std::string_view(buffer.data(), got));
    }
    // Both are taken before fclose, which ends the stream and may change errno.
    const bool failed = std::ferror(file) != 0;
    const int read_errno = errno;
    std::fclose(file);
    // What stopped it, if anything did; then the last line.
    if (failed) {
        error = "cannot read " + path + ": " + std::strerror(read_errno);
        return false;
    }
    // Set by a refused line or by the size test above.
    if (!error.empty())
        return false;
    if (total == 0) {
        error = path + ": the file is empty, not an engine log";
        return false;
    }
    // A limit that falls inside a row ends here too: the part read is skipped with the cut row's
    // warning.
    pieces.last();
    return lines.finish();
}

bool parse_engine_log(std::string_view text, const std::string& name, EngineLog& log, std::string& error)
{
    log = EngineLog{};
    LogScan scan;
    // After a refusal the log still holds the rows before the bad line, so go by the return value.
    bool ok = scan_engine_log(text, name, [&](const LogRow& row) { log.rows.push_back(row); }, scan, error);
    log.has_time = scan.has_time;
    log.warnings = std::move(scan.warnings);
    return ok;
}

bool read_engine_log(const std::string& path, EngineLog& log, std::string& error)
{
    log = EngineLog{};
    LogScan scan;
    bool ok = scan_engine_log_file(path, [&](const LogRow& row) { log.rows.push_back(row); }, scan, error);
    log.has_time = scan.has_time;
    log.warnings = std::move(scan.warnings);
    return ok;
}

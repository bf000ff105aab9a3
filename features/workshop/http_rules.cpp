/*
 * Decides from header strings alone whether a request is acceptable, and cleans up a file name for
 * display. Host, origin and media type are compared whole after lowering their case, while the
 * bearer token must match exactly. The origin check builds on the Host value, so host_allowed()
 * has to pass first for its answer to mean anything. shown_name() works in two passes, undoing the
 * percent encoding and then filtering whole UTF-8 characters.
 */
#include "http_rules.h"

#include <cctype>
#include <cstddef>

namespace {

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

bool host_allowed(const std::string& host, const std::string& address, unsigned port)
{
    std::string suffix = ":" + std::to_string(port);
    std::string h = lower(host);
    return h == lower(address) + suffix || h == "localhost" + suffix;
}

bool origin_allowed(const std::string& origin, const std::string& host)
{
    return origin != "null" && lower(origin) == "http://" + lower(host);
}

bool bearer_matches(const std::string& authorization, const std::string& token)
{
    const std::string scheme = "Bearer ";
    // The length must fit exactly, which also keeps the loop below inside the header: a token of
    // 20 characters needs one of 27.
    if (authorization.size() != scheme.size() + token.size() || authorization.compare(0, scheme.size(), scheme) != 0)
        return false;
    // Every byte looked at, whatever differs first: the time tells nothing.
    unsigned char differ = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        differ |= static_cast<unsigned char>(authorization[scheme.size() + i] ^ token[i]);
    return differ == 0;
}

namespace {

std::string media_type(const std::string& content_type)
{
    // Without a ';' find gives npos and the whole value is kept. "Text/CSV ; charset=utf-8" comes
    // down to "text/csv" once the trailing space is popped.
    std::string type = lower(content_type.substr(0, content_type.find(';')));
    while (!type.empty() && type.back() == ' ')
        type.pop_back();
    return type;
}

} // namespace

bool is_json_type(const std::string& content_type)
{
    return media_type(content_type) == "application/json";
}

bool is_csv_type(const std::string& content_type)
{
    return media_type(content_type) == "text/csv";
}

std::string request_path(const std::string& target)
{
    std::string path = target.substr(0, target.find('?'));
    // The NUL is searched as a character: as a string literal it would count as empty and be found
    // in every path.
    if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos ||
        path.find('\\') != std::string::npos || path.find('\0') != std::string::npos || path.find("//") != std::string::npos)
        return {};
    return path;
}

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The length of the UTF-8 character at `at`, 0 when it is not a valid one
// (overlong forms, surrogates and code points past U+10FFFF are not).
std::size_t utf8_length(const std::string& s, std::size_t at)
{
    // Reads past the end give 0, which is no continuation byte, so a character cut off by the end
    // of the string is refused.
    auto byte = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    unsigned b0 = byte(at);
    std::size_t n = b0 < 0x80 ? 1 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3
                                  : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    unsigned b1 = byte(at + 1);
    // These lead bytes narrow the second byte's range: ED A0 80 would be the surrogate U+D800, and
    // F4 90 would start past U+10FFFF.
    if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F) || (b0 == 0xF0 && b1 < 0x90) ||
        (b0 == 0xF4 && b1 > 0x8F))
        return 0;
    return n;
}

} // namespace

std::string shown_name(const std::string& encoded)
{
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // An escape needs both its digits: "%41" becomes 'A' (4 * 16 + 1 = 65), while "%4" at the
        // end or "%zz" stays as written.
        int high = encoded[i] == '%' && i + 2 < encoded.size() ? hex_digit(encoded[i + 1]) : -1;
        int low = high >= 0 ? hex_digit(encoded[i + 2]) : -1;
        if (low >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += encoded[i];
        }
    }
    std::string shown;
    for (std::size_t i = 0; i < decoded.size();) {
        std::size_t n = utf8_length(decoded, i);
        if (n == 0) {
            // Drops one byte only, so a valid character right behind a bad byte is still found.
            ++i;
            continue;
        }
        unsigned c0 = static_cast<unsigned char>(decoded[i]);
        unsigned c1 = n > 1 ? static_cast<unsigned char>(decoded[i + 1]) : 0;
        // C2 80 to C2 9F are the controls U+0080 to U+009F, which take two bytes in UTF-8.
        bool control = c0 < 0x20 || c0 == 0x7F || (c0 == 0xC2 && c1 < 0xA0);
        if (!control) {
            // Stops instead of skipping, so no shorter character from further on slips in: at 119
            // bytes a two-byte one ends the name.
            if (shown.size() + n > shown_name_limit)
                break;
            shown.append(decoded, i, n);
        }
        i += n;
    }
    return shown;
}

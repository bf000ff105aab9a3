// The checks every request passes, apart from the sockets so that a test
// can state them: which Host, Origin, token and Content-Type are taken.
#pragma once

#include <cstddef>
#include <string>

// The Host header names the listening address or "localhost", with the
// port; anything else (a DNS-rebinding page's own name) is refused.
bool host_allowed(const std::string& host, const std::string& address, unsigned port);

// An Origin header, where sent, is the page's own: "http://" and the Host
// that was allowed. "null" (a sandboxed frame, a file) never is.
bool origin_allowed(const std::string& origin, const std::string& host);

// "Bearer TOKEN" with the token, compared in constant time.
bool bearer_matches(const std::string& authorization, const std::string& token);

// application/json, with or without parameters (charset).
bool is_json_type(const std::string& content_type);
// text/csv, likewise: a log sent to be played back.
bool is_csv_type(const std::string& content_type);

// The path of a request target, without its query; empty when the target
// is not a plain absolute path (no "..", no backslash, no NUL).
std::string request_path(const std::string& target);

// The longest file name a replay is shown under, in bytes.
constexpr std::size_t shown_name_limit = 120;

// A file name the page sends to be shown (percent-encoded, as a header
// carries any name): decoded, controls and invalid UTF-8 dropped, cut at
// shown_name_limit bytes on a character's edge. Only ever shown: no path.
// Empty when nothing is left.
std::string shown_name(const std::string& encoded);

// The workshop's checks of every request, apart from the sockets, and the
// page embedded from its folder: what is taken and what is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "http_rules.h"
#include "page_assets.h"

namespace {

TEST(WorkshopRules, HostNamesTheListeningAddressOrLocalhostWithThePort)
{
    struct Case {
        const char* host;
        bool taken;
    } cases[] = {
        {"127.0.0.1:7680", true},  {"localhost:7680", true},  {"LOCALHOST:7680", true},
        {"127.0.0.1", false},      {"localhost", false},      {"127.0.0.1:7681", false},
        {"evil.example:7680", false}, {"127.0.0.1.evil.example:7680", false}, {"", false},
        {"127.0.0.1:7680 ", false}, {"localhost.:7680", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_allowed(c.host, "127.0.0.1", 7680), c.taken) << c.host;
    EXPECT_TRUE(host_allowed("192.168.1.5:8000", "192.168.1.5", 8000));
    EXPECT_FALSE(host_allowed("127.0.0.1:8000", "192.168.1.5", 8000));
}

TEST(WorkshopRules, OriginIsThePagesOwnAndNeverNull)
{
    EXPECT_TRUE(origin_allowed("http://127.0.0.1:7680", "127.0.0.1:7680"));
    EXPECT_TRUE(origin_allowed("http://localhost:7680", "localhost:7680"));
    // Browsers send the word null for opaque origins such as sandboxed frames, so it can't stand
    // for the page.
    EXPECT_FALSE(origin_allowed("null", "127.0.0.1:7680"));
    EXPECT_FALSE(origin_allowed("https://127.0.0.1:7680", "127.0.0.1:7680"));
    // Both names may reach the same machine, yet they are different origins, so they don't match
    // each other.
    EXPECT_FALSE(origin_allowed("http://localhost:7680", "127.0.0.1:7680"));
    EXPECT_FALSE(origin_allowed("http://evil.example", "127.0.0.1:7680"));
    EXPECT_FALSE(origin_allowed("", "127.0.0.1:7680"));
}

TEST(WorkshopRules, BearerTokenWholeAndExact)
{
    const std::string token = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(bearer_matches("Bearer " + token, token));
    // The list's type is spelled out because it mixes literals with std::string values, which auto
    // could not deduce. The last two entries change only the token's first digit and the case of
    // its last letter.
    for (const std::string& wrong : std::initializer_list<std::string>{"", "Bearer", "Bearer ", "bearer " + token, "Basic " + token, "Bearer " + token + "0",
                              "Bearer " + token.substr(1), "Bearer  " + token, "Bearer 1123456789abcdef0123456789abcdef",
                              "Bearer 0123456789abcdef0123456789abcdeF"})
        EXPECT_FALSE(bearer_matches(wrong, token)) << wrong;
}

TEST(WorkshopRules, JsonContentTypeWithOrWithoutItsCharset)
{
    EXPECT_TRUE(is_json_type("application/json"));
    EXPECT_TRUE(is_json_type("application/json; charset=utf-8"));
    EXPECT_TRUE(is_json_type("Application/JSON"));
    // The first three named types are those a plain HTML form can send; application/jsonp shows
    // that a matching prefix is not enough.
    for (const char* other : {"", "text/plain", "application/x-www-form-urlencoded", "multipart/form-data",
                              "application/jsonp", "text/json"})
        EXPECT_FALSE(is_json_type(other)) << other;
}

TEST(WorkshopRules, RequestPathOnlyPlainAbsolutePaths)
{
    // The query is cut off before the path is returned, so a token in it never becomes part of the
    // path.
    EXPECT_EQ(request_path("/api/v1/state"), "/api/v1/state");
    EXPECT_EQ(request_path("/?token=abc"), "/");
    EXPECT_EQ(request_path("/page/app.js?x=1"), "/page/app.js");
    // An empty result is the sign of refusal, which no accepted path can equal since those start
    // with a slash.
    for (const char* bad : {"", "api/v1/state", "/page/../secret", "/page/a\\b", "//evil.example/", "http://x/",
                            "/page//app.js"})
        EXPECT_EQ(request_path(bad), "") << bad;
}


TEST(WorkshopRules, ShownNameDecodedWithoutControlsOrBrokenUtf8AndBounded)
{
    const struct {
        const char* sent;
        std::string shown;
    } cases[] = {
        {"drive%20to%20work.csv", "drive to work.csv"},
        {"Fahrt%C3%A4.csv", "Fahrt\xC3\xA4.csv"},                  // UTF-8 as encodeURIComponent sends it
        {"a%0D%0Ab%1B%5B2J%7Fc%C2%9B.csv", "ab[2Jc.csv"},         // CR LF, ESC, DEL and a C1 control dropped
        {"bad%FF%C3%28%ED%A0%80%C0%AF.csv", "bad(.csv"},          // invalid, a surrogate, an overlong '/'
        {"100%25.csv", "100%.csv"},
        {"%4", "%4"},                                               // a cut escape stays as sent
        {"%00", ""},
        {"", ""},
    };
    // In the invalid row, %C3 lacks its continuation byte and is dropped alone, while the %28
    // after it survives as the parenthesis.
    for (const auto& c : cases)
        EXPECT_EQ(shown_name(c.sent), c.shown) << c.sent;
    // Cut on a character's edge: a two-byte letter that would cross the limit goes whole.
    std::string sent(shown_name_limit - 1, 'x');
    // The limit counts bytes: limit - 1 letters plus two bytes would make limit + 1, so the result
    // stays one short of the limit.
    std::string shown = shown_name(sent + "%C3%A4");
    EXPECT_EQ(shown, std::string(shown_name_limit - 1, 'x'));
    EXPECT_EQ(shown_name(std::string(500, 'y')).size(), shown_name_limit);
}
TEST(WorkshopPage, EveryFileOfTheFolderIsEmbeddedWithItsType)
{
    const PageAsset* index = find_page_asset("index.html");
    // ASSERT ends the test here, because the checks below dereference the pointer.
    ASSERT_NE(index, nullptr);
    EXPECT_STREQ(index->content_type, "text/html; charset=utf-8");
    EXPECT_NE(std::string(reinterpret_cast<const char*>(index->bytes), index->size).find("<html"), std::string::npos);
    EXPECT_EQ(find_page_asset("missing.html"), nullptr);
    EXPECT_EQ(find_page_asset("../CMakeLists.txt"), nullptr);
}

} // namespace

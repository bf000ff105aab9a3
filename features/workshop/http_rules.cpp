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
    if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos ||
        path.find('\\') != std::string::npos || path.find('\0') != std::string::npos || path.find("//") != std::string::npos)
        return {};
    return path;
}

// The programs' command-line helpers: an option's value either way, an
// option given twice, a port path's length, a path made absolute.
#include <gtest/gtest.h>

#include <string>

#include "command_line.h"

namespace {

TEST(CommandLine, TakesAnOptionsValueEitherWay)
{
    const struct {
        std::vector<const char*> args;
        bool taken;
        const char* value;
        bool missing;
        int next; // where parsing goes on
    } cases[] = {
        {{"prog", "--port", "/dev/pts/3"}, true, "/dev/pts/3", false, 3},
        {{"prog", "--port=/dev/pts/3"}, true, "/dev/pts/3", false, 2},
        {{"prog", "--port"}, true, "", true, 2},
        {{"prog", "--port="}, true, "", true, 2},
        {{"prog", "--port", ""}, true, "", true, 3},
        {{"prog", "--ports", "x"}, false, "", false, 1},
        {{"prog", "ram"}, false, "", false, 1},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        int i = 1;
        std::string value;
        bool missing = false;
        EXPECT_EQ(take_option(static_cast<int>(argv.size()), argv.data(), i, "--port", value, missing), c.taken)
            << c.args[1];
        EXPECT_EQ(value, c.value) << c.args[1];
        EXPECT_EQ(missing, c.missing) << c.args[1];
        EXPECT_EQ(i, c.next) << c.args[1];
    }
}

TEST(CommandLine, FindsAnOptionGivenTwiceButNotAValueThatLooksLikeOne)
{
    const struct {
        std::vector<const char*> args;
        const char* twice;
    } cases[] = {
        {{"prog", "--engine", "16v-na", "--engine", "20v-na", "ram"}, "--engine"},
        {{"prog", "--engine=16v-na", "--port", "/dev/pts/1", "--engine", "x"}, "--engine"},
        {{"prog", "--port", "a", "--port", "b", "--engine", "16v-na"}, nullptr}, // --port may repeat
        {{"prog", "--port", "--engine", "--engine", "16v-na"}, nullptr},         // the first is a value
        {{"prog", "--engine", "16v-na", "log"}, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        const char* twice = repeated_option(static_cast<int>(argv.size()), argv.data(), {"--engine"}, {"--port"});
        EXPECT_STREQ(twice, c.twice) << c.args[1] << " " << c.args[2] << " " << c.args[3];
    }
}

TEST(CommandLine, APortPathFitsUpTo4095Characters)
{
    EXPECT_EQ(port_path_problem("/dev/" + std::string(4090, 'x')), "");
    EXPECT_EQ(port_path_problem("/dev/" + std::string(4091, 'x')),
              "the path is 4096 characters long; a path has at most 4095");
}

TEST(CommandLine, MakesPathsAbsolute)
{
    EXPECT_EQ(absolute_path("/dev/ttyUSB0"), "/dev/ttyUSB0");
    std::string relative = absolute_path("pts/3");
    EXPECT_EQ(relative.front(), '/');
    EXPECT_EQ(relative.substr(relative.size() - 6), "/pts/3");
}

} // namespace

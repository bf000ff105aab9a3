// The programs' command-line helpers: a port path's length, a path made
// absolute.
#include <gtest/gtest.h>

#include <string>

#include "command_line.h"

namespace {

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

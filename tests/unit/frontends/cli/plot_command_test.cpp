// The plot command's default picture name.
#include <gtest/gtest.h>

#include "plot_command.h"

namespace {

TEST(LogPlot, ThePictureIsNamedAfterTheLog)
{
    // Only a dot inside the file name starts an extension: the one in "runs.d" belongs to the
    // directory, and a leading one belongs to the name.
    struct {
        const char* log;
        const char* png;
    } cases[] = {
        {"engine details.csv", "engine details.png"},
        {"runs/drive.2024.csv", "runs/drive.2024.png"},
        {"runs.d/drive", "runs.d/drive.png"},
        {".hidden", ".hidden.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(default_plot_path(c.log), c.png);
}

} // namespace

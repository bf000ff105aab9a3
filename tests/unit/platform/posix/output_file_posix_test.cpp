// The pictures the headless program writes: only a regular file is
// replaced, and a stopped write leaves no temporary behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "files_fixture.h"
#include "output_file.h"

namespace {

// A picture goes beside the name and is renamed over a regular file only;
// a failed write leaves the old file, and no temporary stays.
TEST_F(FilesTest, APictureReplacesOnlyARegularFile)
{
    put(dir / "victim", "victim\n");
    put(dir / "old.png", "old");
    fs::create_symlink(dir / "victim", dir / "link.png");
    ASSERT_EQ(mkfifo(at("fifo.png").c_str(), 0600), 0);
    auto writes = [](const char* text) {
        return [text](const std::string& temporary, std::string& reason) {
            put(temporary, text);
            reason = "the writer failed";
            return std::string(text) != "fail";
        };
    };
    std::string error;
    EXPECT_TRUE(replace_file(at("new.png"), writes("new"), error)) << error;
    EXPECT_FALSE(replace_file(at("old.png"), writes("fail"), error));
    EXPECT_EQ(error, "cannot write " + at("old.png") + ": the writer failed");
    EXPECT_EQ(contents(dir / "old.png"), "old");
    EXPECT_TRUE(replace_file(at("old.png"), writes("replaced"), error)) << error;
    EXPECT_FALSE(replace_file(at("link.png"), writes("x"), error));
    EXPECT_EQ(error, "cannot write " + at("link.png") + ": a symbolic link, not a regular file");
    EXPECT_FALSE(replace_file(at("fifo.png"), writes("x"), error));
    EXPECT_EQ(error, "cannot write " + at("fifo.png") + ": a FIFO, not a regular file");

    EXPECT_EQ(contents(dir / "new.png"), "new");
    EXPECT_EQ(contents(dir / "old.png"), "replaced");
    EXPECT_EQ(contents(dir / "victim"), "victim\n");
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.png"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fifo.png", "link.png", "new.png", "old.png", "victim"}))
        << "no temporary left";
}

// A plot stopped by a signal while it writes takes its temporary with it.
TEST_F(FilesTest, AStoppedWriteRemovesItsTemporary)
{
    const std::string path = at("plot.png");
    auto stopped = [](const std::string&, std::string&) {
        std::raise(SIGTERM);
        return true;
    };
    EXPECT_EXIT(
        {
            std::string error;
            replace_file(path, stopped, error);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_TRUE(fs::is_empty(dir)) << "a temporary was left";
}

} // namespace

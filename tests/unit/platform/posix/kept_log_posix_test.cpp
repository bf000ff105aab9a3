// The kept log's file: only a regular file is written over, and only when
// forced; the log goes into the file it created, whatever the name points
// at later.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "files_fixture.h"
#include "kept_log.h"

namespace {

// What is at the name, and what claiming it for the log says, forced or not.
TEST_F(FilesTest, OnlyARegularFileIsReplacedAndOnlyWhenForced)
{
    put(dir / "victim", "victim\n");
    put(dir / "old.csv", "an older log\r\n");
    fs::create_symlink(dir / "victim", dir / "link.csv");
    ASSERT_EQ(mkfifo(at("fifo.csv").c_str(), 0600), 0);
    struct {
        const char* name;
        bool force;
        const char* error; // empty: claimed; @ stands for the path
    } cases[] = {
        {"new.csv", false, ""},
        {"old.csv", false, "@ exists; give --force to replace it, or another file with --output"},
        {"old.csv", true, ""},
        {"link.csv", false, "cannot write @: a symbolic link, not a regular file"},
        {"link.csv", true, "cannot write @: a symbolic link, not a regular file"},
        {"fifo.csv", true, "cannot write @: a FIFO, not a regular file"},
        {"", true, "cannot write @: a directory, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.force ? " --force" : ""));
        KeptLogSync sync;
        std::string error;
        std::string path = at(c.name);
        EXPECT_EQ(sync.claim(path, c.force, error), !*c.error);
        std::string expect = c.error;
        if (std::size_t at_path = expect.find('@'); at_path != std::string::npos)
            expect.replace(at_path, 1, path);
        EXPECT_EQ(error, expect);
    }
    EXPECT_EQ(contents(dir / "victim"), "victim\n");
    EXPECT_EQ(contents(dir / "old.csv"), "an older log\r\n") << "nothing is emptied before the log opens";
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.csv"));
}

// The exclusive create is not undone by a symbolic link put at the name
// while the engine starts: the log goes into the file made.
TEST_F(FilesTest, TheLogGoesIntoTheFileItMadeNotWhereTheNamePointsLater)
{
    put(dir / "victim", "victim\n");
    const std::string path = at("drive.csv");
    KeptLogSync sync;
    std::string error;
    ASSERT_TRUE(sync.claim(path, false, error)) << error;
    fs::rename(path, dir / "made");
    fs::create_symlink(dir / "victim", path);

    std::FILE* file = sync.open(path.c_str());
    ASSERT_TRUE(file);
    std::fputs("rows\r\n", file);
    std::fclose(file);
    EXPECT_EQ(contents(dir / "victim"), "victim\n");
    EXPECT_EQ(contents(dir / "made"), "rows\r\n");
    EXPECT_EQ(sync.open(path.c_str()), nullptr) << "one file, once";
}

// A forced log empties the old file only when it opens.
TEST_F(FilesTest, AForcedLogEmptiesTheOldFileWhenItOpens)
{
    const std::string path = at("old.csv");
    put(path, "an older log, longer than the new one\r\n");
    KeptLogSync sync;
    std::string error;
    ASSERT_TRUE(sync.claim(path, true, error)) << error;
    std::FILE* file = sync.open(path.c_str());
    ASSERT_TRUE(file);
    std::fputs("new\r\n", file);
    std::fclose(file);
    EXPECT_EQ(contents(path), "new\r\n");
}

} // namespace

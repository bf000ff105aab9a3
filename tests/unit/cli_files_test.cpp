// The files the headless program writes by the user's name: only regular
// files are written over, and the log goes into the file it created,
// whatever the name points at later.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "kept_log.h"
#include "output_file.h"

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

struct FilesTest : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        dir = fs::absolute("cli_files_test") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    std::string at(const char* name) const { return (dir / name).string(); }
};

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

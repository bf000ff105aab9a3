// The transcript: each call on the port as its line, what a purge dropped,
// and whole lines only when the disk fills.
#include <gmock/gmock.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "transcript.h"

namespace {

// Bytes waiting on the line; a purge drops and tells them.
struct StubPort : LinePort {
    std::deque<std::uint8_t> incoming;
    // When false, a purge still drops the bytes but returns -1, as a port that cannot say what it
    // dropped.
    bool tells = true;
    void set_baud(std::uint32_t) override {}
    void raise_dtr() override {}
    void set_read_timeout(std::uint32_t) override {}
    void purge_receive() override { incoming.clear(); }
    // Returns how many dropped bytes were copied out, or -1 when they are unknown. At most n are
    // taken, and any beyond that stay in the queue.
    long purge_receive_telling(std::uint8_t* dropped, std::size_t n) override
    {
        if (!tells) {
            purge_receive();
            return -1;
        }
        std::size_t got = 0;
        while (got < n && !incoming.empty()) {
            dropped[got++] = incoming.front();
            incoming.pop_front();
        }
        return static_cast<long>(got);
    }
    // 0xEE is the one byte this stub refuses, so that a test can bring about a failed write.
    bool write_byte(std::uint8_t byte) override { return byte != 0xEE; }
    // Never waits: it returns fewer than n bytes, or 0, when the queue runs out, as a read that
    // timed out would.
    std::size_t read_bytes(std::uint8_t* buffer, std::size_t n) override
    {
        std::size_t got = 0;
        while (got < n && !incoming.empty()) {
            buffer[got++] = incoming.front();
            incoming.pop_front();
        }
        return got;
    }
};

// A disk with room for `room` bytes, into a string.
struct SmallDisk : FileSync {
    std::string contents;
    std::size_t room = 1 << 20;
    std::size_t write(std::FILE*, const char* data, std::size_t length) override
    {
        // A write may be taken in part: with room for 60 and 50 held, a longer piece leaves its
        // first 10 bytes. That is how half a line can reach the disk.
        std::size_t taken = std::min(length, room - contents.size());
        contents.append(data, taken);
        return taken;
    }
    // Shortens the contents to the given length, which lets a half-written line be taken off
    // again.
    bool cut_back(std::FILE*, std::int64_t length) override
    {
        contents.resize(static_cast<std::size_t>(length));
        return true;
    }
    bool sync_to_disk(std::FILE*) override { return true; }
};

// The events without their times.
std::vector<std::string> events(const std::string& contents)
{
    // Each line must end in a newline. The time is whatever stands before the first space, so
    // "0.001 tx 0x0f" becomes "tx 0x0f".
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < contents.size()) {
        std::size_t end = contents.find('\n', from);
        std::string line = contents.substr(from, end - from);
        out.push_back(line.substr(line.find(' ') + 1));
        from = end + 1;
    }
    return out;
}

TEST(Transcript, EachCallIsALineAndAPurgeTellsWhatItDropped)
{
    SmallDisk disk;
    {
        TranscriptWriter writer(std::tmpfile(), disk);
        auto stub = std::make_unique<StubPort>();
        // The port takes ownership of the stub, so this reference is good only while the port
        // lives, to the end of the inner block.
        StubPort& line = *stub;
        {
            TranscriptPort port(std::move(stub), writer);
            port.set_baud(7680);
            port.set_read_timeout(500);
            line.incoming = {0x5A, 0x01};
            port.purge_receive();
            port.write_byte(0x0F);
            port.write_byte(0xEE);
            line.incoming = {0x21};
            std::uint8_t reply[2];
            // Two bytes are asked for and one is waiting, so one rx line is expected.
            EXPECT_EQ(port.read_bytes(reply, 2), 1u);
            line.tells = false;
            port.purge_receive();
        }
        // The port is already destroyed here, which wrote the "close" line. The contents are
        // looked at only after finish().
        writer.finish();
        EXPECT_EQ(writer.lines_lost(), 0);
    }
    EXPECT_THAT(events(disk.contents),
                ::testing::ElementsAre("rate 7680", "timeout 500", "purge", "dropped 0x5a", "dropped 0x01", "tx 0x0f",
                                       "tx-failed 0xee", "rx 0x21", "purge unknown", "close"));
    EXPECT_EQ(disk.contents.rfind("0.", 0), 0u) << "each line starts with its seconds";
}

TEST(Transcript, AFullDiskLeavesWholeLinesAndCountsTheRest)
{
    SmallDisk disk;
    // Even the shortest possible line takes 11 bytes with its time and newline, so ten lines
    // cannot fit in 60.
    disk.room = 60;
    TranscriptWriter writer(std::tmpfile(), disk);
    for (int i = 0; i < 10; ++i)
        writer.add("tx 0x0f");
    writer.finish();
    ASSERT_FALSE(disk.contents.empty());
    EXPECT_EQ(disk.contents.back(), '\n');
    // Every line added is either whole on the disk or counted as lost, so the two add up to ten.
    EXPECT_EQ(events(disk.contents).size() + static_cast<std::size_t>(writer.lines_lost()), 10u);
    EXPECT_GT(writer.lines_lost(), 0);
}

} // namespace

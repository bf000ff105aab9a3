// The whole 20V Turbo start-up against a peer whose every move comes from
// the fuzzer, on FakeLine with virtual time, so time-outs cost nothing.
//
// The input is read as the peer's answers, one per byte the program
// writes: a control byte, then that many bytes. The control byte's low
// three bits are the count (0 to 7: enough for the echo and the whole ID
// response), the other five the delay of the first byte in steps of
// 100 ms (0 to 3.1 s, either side of the 2000 ms read time-out); the rest
// follow 1 ms apart. When the input runs out the peer is silent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "blocklink/block_exchange.h"
#include "blocklink/link_startup.h"
#include "fakes/core_state.h"
#include "fakes/fake_line.h"
#include "fakes/scripted_host.h"
#include "serial/serial_line.h"
#include "shell/shell.h"

namespace {

class FuzzedPeer : public sim::LinePeer {
public:
    FuzzedPeer(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    void on_byte(std::uint8_t, const sim::LineConditions&, sim::Micros now, std::vector<sim::Outgoing>& out) override
    {
        ++writes;
        if (pos_ >= size_)
            return;
        std::uint8_t control = data_[pos_++];
        sim::Micros at = now + sim::Micros{control >> 3} * 100'000;
        for (int i = 0; i < (control & 7) && pos_ < size_; ++i, at += 1000)
            out.push_back({at, data_[pos_++]});
    }

    std::size_t writes = 0;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The most the start-up may write: the address byte, the key complement,
// then per answered block at most 127 complements and the four bytes of
// the acknowledge block, and the complements of the last block.
constexpr std::size_t max_writes = 2 + max_identification_blocks * (127 + 4) + 127;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "start-up fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    reset_core_state();
    VirtualClock clock;
    FuzzedPeer peer(data, size);
    FakeLine line(clock, &peer);
    FakeLineDevices devices(line);
    ScriptedHost host(clock);
    line_devices = &devices;
    devices.ports = {"Communications Port (COM1)"};
    on_create(host); // opens COM1 at 7680 baud, as at start-up

    engine_variant = EngineVariant::Turbo20V;
    int result = start_block_link();

    if (result != 0 && result != 1)
        fail("a result other than 0 or 1");
    if (host.boxes.size() != 3)
        fail("not exactly the three boxes");
    if (std::strncmp(host.boxes[2].text.c_str(), "Engine ID code: ", 16) != 0 || host.boxes[2].text.size() != 16 + 17)
        fail("the ID response box is not six two-digit bytes");
    if (peer.writes > max_writes)
        fail("the identification loop ran past its bound");
    if (line.baud != 4800 || line.timeout_ms != 2000)
        fail("the line is not left at 4800 baud with the 2000 ms time-out");

    reset_core_state();
    return 0;
}

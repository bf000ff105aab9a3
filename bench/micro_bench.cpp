// The pure parts of a tick, one benchmark each: the conversion of a poll's
// bytes, the dashboard's paint and per-tick refresh on the cairo image of
// the Linux hosts, the activity lamp, a CSV row, and the receive of a
// 15-byte block on FakeLine. `make bench` runs them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "blocklink/block_exchange.h"
#include "cairo/surface_cairo.h"
#include "client_canvas.h"
#include "dashboard/dashboard.h"
#include "datalog/csv_log.h"
#include "draw/palette.h"
#include "ecu16v/live_data.h"
#include "fakes/core_state.h"
#include "fakes/fake_line.h"
#include "fakes/scripted_host.h"
#include "canvas_host.h"
#include "serial/serial_line.h"
#include "shell/shell.h"
#include "sim/line_peer.h"

namespace {

// A host on the real client-area image, as the Linux programs draw.
class BenchHost : public CanvasHost {
public:
    int message_box(const char*, const char*, unsigned, BoxOwner) override { return AnswerOk; }
    void repaint_now() override { canvas_.paint(); }
    void start_timer() override {}
    void stop_timer() override {}
};

// Readings of a car on the move, so no two ticks draw the same.
void drive(int tick)
{
    engine_readings.revs = 800.0f + static_cast<float>((tick * 137) % 6000);
    engine_readings.water_temp = 60.0f + static_cast<float>(tick % 40);
    engine_readings.throttle = static_cast<float>(tick % 90);
    engine_readings.pressure = 300.0f + static_cast<float>((tick * 17) % 900);
    engine_readings.volts = 13.0f + static_cast<float>(tick % 10) / 10.0f;
}

void BM_ConvertLiveBytes(benchmark::State& state)
{
    RawLiveBytes raw;
    raw.rev_period = 8000;
    raw.injector_period_raw = 1200;
    raw.pressure_raw = 120;
    raw.water_temp_raw = 90;
    raw.air_temp_raw = 140;
    raw.throttle_raw = 100;
    raw.volts_raw = 200;
    for (auto _ : state) {
        raw.throttle_raw = static_cast<std::uint8_t>(raw.throttle_raw + 1);
        benchmark::DoNotOptimize(convert_live_bytes(raw, EngineVariant::Na16V));
    }
}
BENCHMARK(BM_ConvertLiveBytes);

void BM_PaintDashboard(benchmark::State& state)
{
    reset_core_state();
    CairoSurface image(client_width, client_height);
    int tick = 0;
    for (auto _ : state) {
        drive(++tick);
        paint_dashboard(image);
    }
    reset_core_state();
}
BENCHMARK(BM_PaintDashboard)->Unit(benchmark::kMicrosecond);

void BM_RefreshGauges(benchmark::State& state)
{
    reset_core_state();
    BenchHost host;
    main_window = &host;
    engine_variant = EngineVariant::Na16V;
    host.canvas().paint();
    int tick = 0;
    for (auto _ : state) {
        drive(++tick);
        refresh_gauges();
    }
    reset_core_state();
}
BENCHMARK(BM_RefreshGauges)->Unit(benchmark::kMicrosecond);

// One exchange's lamp, red then black, as the query draws it: on a fresh
// surface of the canvas (the memo at work) and rasterised every time.
void flash_lamp(Surface& s)
{
    BrushRef previous = s.select_brush(red_brush);
    s.round_rect(1, 1, 15, 15, 15, 15);
    s.select_brush(stock_black_brush);
    s.round_rect(1, 1, 15, 15, 15, 15);
    s.select_brush(previous);
}

void BM_ActivityLamp(benchmark::State& state)
{
    ClientCanvas canvas;
    for (auto _ : state) {
        Surface* s = canvas.take_surface();
        flash_lamp(*s);
        canvas.give_back(s);
    }
}
BENCHMARK(BM_ActivityLamp)->Unit(benchmark::kMicrosecond);

void BM_ActivityLampRasterised(benchmark::State& state)
{
    CairoSurface image(client_width, client_height);
    for (auto _ : state) {
        CairoSurface fresh(image.context());
        flash_lamp(fresh);
    }
}
BENCHMARK(BM_ActivityLampRasterised)->Unit(benchmark::kMicrosecond);

// The row's formatting and its write; the disk is left out (no file sync).
void BM_CsvRow(benchmark::State& state)
{
    reset_core_state();
    std::string path = std::string(P_tmpdir) + "/dashvane-bench.csv";
    log_file_name = path.c_str();
    BenchHost host;
    main_window = &host;
    start_logging();
    GaugePercents percents{54, 80, 70, 33, 12, 0, 20, 87, 40, 0};
    ErrorBytes errors{0x21, 0x84, 0x1f};
    int tick = 0;
    for (auto _ : state) {
        drive(++tick);
        write_log_row(engine_readings, errors, percents);
    }
    stop_logging();
    std::remove(path.c_str());
    reset_core_state();
}
BENCHMARK(BM_CsvRow)->Unit(benchmark::kMicrosecond);

// The ECU's side of a block: each byte after the complement of the one
// before, and the echo of every complement.
struct BlockPeer : sim::LinePeer {
    std::vector<std::uint8_t> block;
    std::size_t next = 1;
    void on_byte(std::uint8_t byte, const sim::LineConditions&, sim::Micros now,
                 std::vector<sim::Outgoing>& out) override
    {
        out.push_back({now, byte}); // the echo
        if (next < block.size())
            out.push_back({now, block[next++]});
    }
};

void BM_ReceiveBlock15(benchmark::State& state)
{
    reset_core_state();
    VirtualClock clock;
    BlockPeer peer;
    // Length 15: counter, title, twelve data bytes, the end byte.
    peer.block = {0x0F, 0x01, 0xF6, 'D', 'A', 'S', 'H', 'V', 'A', 'N', 'E', ' ', '0', '.', '3', 0x03};
    FakeLine line{clock, &peer};
    FakeLineDevices devices{line};
    devices.ports = {"Communications Port (COM1)"};
    line_devices = &devices;
    ScriptedHost host{clock};
    on_create(host);
    set_line_baud(4800);
    set_read_timeout(2000);
    for (auto _ : state) {
        peer.next = 1;
        line.clear_events();
        line.inject(clock.now_us, peer.block[0]);
        receive_block();
    }
    if (block_buffer[14] != '3' || block_buffer[15] != 0x03)
        state.SkipWithError("the block did not arrive whole");
    line_devices = nullptr;
    reset_core_state();
}
BENCHMARK(BM_ReceiveBlock15)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

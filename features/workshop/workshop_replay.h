// Playback in the workshop: a CSV the page sent, or one of the program's
// own logs by name, played on the core thread's gauges. While a replay is
// loaded the live poll pauses; each row is shown by writing its values and
// error bytes where the poll would and letting the core's own refresh
// paint them, with nothing sent on the line, and goes out as a tick with
// "source":"replay" and the row's time. Stopping puts the last live
// readings back and the poll carries on.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "ecu16v/live_data.h"
#include "log_replay.h"
#include "workshop_server.h"

class WorkshopReplay {
public:
    // POST replay (command.csv, or {"log":NAME}: a name `files` lists) and
    // POST replay/control ({"play":BOOL}, {"speed":1|4|16}, {"seek":S},
    // {"stop":true}, any of them together). `logging`: a log is being
    // kept, so no replay may start (409).
    WorkshopReply command(const CoreCommand& command, bool logging, std::int64_t now_ms, const WorkshopFiles& files);

    bool active() const { return replay_.loaded(); }
    // The next row due at `now_ms` shown on the gauges; true when one was
    // (the caller publishes it).
    bool show_due(std::int64_t now_ms);
    // Until the next row, or -1.
    std::int64_t wait_ms(std::int64_t now_ms) const { return replay_.wait_ms(now_ms); }
    // A tick published while the replay is loaded becomes the replay's;
    // every tick says what plays ("replay": null while nothing does).
    void mark(nlohmann::ordered_json& tick, std::int64_t now_ms) const;
    // Back to live: the readings from before the replay shown again.
    void stop();

private:
    WorkshopReply start(const CoreCommand& command, bool logging, std::int64_t now_ms, const WorkshopFiles& files);
    WorkshopReply control(const nlohmann::json& body, std::int64_t now_ms);
    nlohmann::ordered_json json(std::int64_t now_ms) const;

    LogReplay replay_;
    EngineReadings live_readings_{};
    ErrorBytes live_errors_{};
};

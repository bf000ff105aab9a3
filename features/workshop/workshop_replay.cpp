/*
 * Plays a logged CSV on the gauges through the shared engine_readings and error_bytes, and puts
 * the live values back afterwards. `command` sends the name "replay" to start and other names to
 * control; both call show_due before they report a position, so the answer describes the row
 * already shown. The live values are saved when a replay begins from idle, and stop restores them.
 * No clock is read here: the caller passes now_ms.
 */
#include "workshop_replay.h"

#include <cmath>

#include "dashboard/dashboard.h"
#include "ecu16v/live_values.h"

namespace {

WorkshopReply refused(int status, const std::string& words)
{
    return error_reply(status, words);
}

} // namespace

WorkshopReply WorkshopReplay::command(const CoreCommand& command, bool logging, std::int64_t now_ms,
                                      const WorkshopFiles& files)
{
    if (command.name == "replay")
        return start(command, logging, now_ms, files);
    return control(command.body, now_ms);
}

WorkshopReply WorkshopReplay::start(const CoreCommand& command, bool logging, std::int64_t now_ms,
                                    const WorkshopFiles& files)
{
    if (logging)
        return json_reply(409, {{"error", "a log is being kept: switch logging off to play one back"},
                                {"running", "log"}});
    std::string name = command.csv_name.empty() ? "the CSV sent" : command.csv_name;
    std::string bytes;
    const std::string* csv = &command.csv;
    if (command.body.is_object()) {
        // A missing "log" gives null, which the string test below refuses. The conditional makes a
        // temporary, kept alive by the const reference.
        const nlohmann::json& log = command.body.contains("log") ? command.body["log"] : nlohmann::json();
        if (!log.is_string())
            return refused(400, "a replay takes a CSV (text/csv) or {\"log\":NAME}");
        // Only a name the program lists itself: nothing of the request
        // becomes a path.
        bool listed = false;
        for (const LogFile& file : files.list_logs())
            listed = listed || file.name == log.get<std::string>();
        if (!listed || !files.read_log(log.get<std::string>(), bytes))
            return refused(404, "no such log");
        name = log.get<std::string>();
        csv = &bytes;
    }
    // Taken before load, which can turn active() true. Loading a second replay over a first must
    // not save replayed values as the live ones.
    bool was_active = active();
    std::string error;
    if (!replay_.load(*csv, name, error))
        return refused(400, error);
    if (!was_active) {
        live_readings_ = engine_readings;
        live_errors_ = error_bytes;
    }
    show_due(now_ms); // its first row, paused
    return json_reply(200, {{"replay", json(now_ms)}});
}

WorkshopReply WorkshopReplay::control(const nlohmann::json& body, std::int64_t now_ms)
{
    if (!active())
        return refused(409, "no replay is loaded: send one to POST replay first");
    // The whole body is checked before anything acts, so one unknown key or wrong type refuses it
    // with nothing changed. "stop":false is refused too, while an empty object passes and just
    // reports the position.
    for (auto& item : body.items()) {
        const std::string& key = item.key();
        const nlohmann::json& value = item.value();
        bool ok = (key == "play" && value.is_boolean()) || (key == "stop" && value == true) ||
                  (key == "seek" && value.is_number() && std::isfinite(value.get<double>())) ||
                  (key == "speed" && value.is_number_integer());
        if (!ok)
            return refused(400, "replay/control takes {\"play\":true|false}, {\"speed\":1|4|16}, {\"seek\":SECONDS} "
                                "or {\"stop\":true}");
    }
    // The last step that can refuse, so it comes first: a bad speed leaves the stop, seek and play
    // of the same body undone.
    if (body.contains("speed") && !replay_.set_speed(body["speed"].get<int>(), now_ms))
        return refused(400, "the speed is 1, 4 or 16");
    // Stop wins: a seek or play sent with it is not reached.
    if (body.contains("stop")) {
        stop();
        return json_reply(200, {{"replay", nullptr}});
    }
    if (body.contains("seek"))
        replay_.seek(body["seek"].get<double>(), now_ms);
    if (body.contains("play"))
        replay_.play(body["play"].get<bool>(), now_ms);
    show_due(now_ms); // the row at a new place, before the answer
    return json_reply(200, {{"replay", json(now_ms)}});
}

bool WorkshopReplay::show_due(std::int64_t now_ms)
{
    const LogRow* row = replay_.due(now_ms);
    if (!row)
        return false;
    // Row values stand in the order of live_values, whose `reading` is a pointer to a member of
    // engine_readings.
    for (std::size_t i = 0; i < live_value_count; ++i)
        engine_readings.*live_values[i].reading = static_cast<float>(row->values[i]);
    error_bytes = {row->errors[0], row->errors[1], row->errors[2]};
    refresh_gauges();
    return true;
}

void WorkshopReplay::stop()
{
    // Without this test, a stop with nothing loaded would write zeros or an older saved copy over
    // the live readings.
    if (!active())
        return;
    replay_.unload();
    engine_readings = live_readings_;
    error_bytes = live_errors_;
    refresh_gauges();
}

nlohmann::ordered_json WorkshopReplay::json(std::int64_t now_ms) const
{
    if (!active())
        return nullptr;
    return {{"name", replay_.name()},
            {"rows", replay_.rows()},
            {"has_time", replay_.has_time()},
            {"duration_s", replay_.duration_s()},
            {"position_s", replay_.position_s(now_ms)},
            {"playing", replay_.playing()},
            {"speed", replay_.speed()},
            {"warnings", replay_.warnings()}};
}

void WorkshopReplay::mark(nlohmann::ordered_json& tick, std::int64_t now_ms) const
{
    if (active()) {
        // Before a row is shown the index may lie past the last row; the time is then 0. An offset
        // of 3.25 s becomes 3250.
        double shown_s = replay_.shown() < replay_.rows() ? replay_.row_offset(replay_.shown()) : 0.0;
        tick["source"] = "replay";
        tick["time_ms"] = std::llround(shown_s * 1000.0);
    }
    tick["replay"] = json(now_ms);
}

// dashvane-cli serve: the core on this thread, which owns the line, as the
// other commands run it; the workshop's server on its own. Between ticks
// this thread takes the server's commands and runs each to its end, as a
// window takes its messages; after every tick it hands the server the
// state. The boxes the core shows go to the request that caused them,
// never to the console.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "actuator_tests.h"
#include "app/command_ids.h"
#include "app/engine_variant.h"
#include "app/window_host.h"
#include "browser.h"
#include "check.h"
#include "command_line.h"
#include "commands.h"
#include "datalog/csv_log.h"
#include "fault_words.h"
#include "identification.h"
#include "kept_log.h"
#include "output_file.h"
#include "private_file.h"
#include "serial/serial_line.h"
#include "session.h"
#include "stop_handle.h"
#include "tick_state.h"
#include "workshop_replay.h"
#include "workshop_server.h"

namespace {

int take_listen(const std::string& value, Invocation& into, std::string& error)
{
    return parse_listen(value, into.serve, error) ? ExitOk : ExitUsage;
}

bool is_loopback(const std::string& address)
{
    return address.compare(0, 4, "127.") == 0;
}

// The actuator tests as the page offers them: the command's name in the
// table, its menu command, how long the ECU runs it after the command.
struct WorkshopTest {
    unsigned command;
    int seconds;
};
const WorkshopTest workshop_tests[] = {
    {CmdFuelPump, 30},   {CmdInjectorSequence, 20}, {CmdPowerModule1, 5}, {CmdVae, 5},
    {CmdOverboost, 5},   {CmdPowerModule2, 5},      {CmdInjector1, 5},    {CmdInjector2, 5},
    {CmdInjector3, 5},   {CmdInjector4, 5},         {CmdRevCounter, 0},
};

const char* command_name(unsigned menu_command)
{
    for (const Command& c : commands())
        if (c.menu_command == menu_command)
            return c.name;
    return nullptr;
}

// A log's name the program makes itself: the start's local time.
std::string new_log_name()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[64];
    std::strftime(text, sizeof text, "dashvane-%Y%m%d-%H%M%S", &local);
    return text;
}

bool read_whole_file(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream out;
    out << in.rdbuf();
    bytes = out.str();
    return true;
}

std::uint64_t file_size(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<std::uint64_t>(in.tellg()) : 0;
}

// The workshop on the core thread: the commands' work and the snapshots.
class Workshop {
public:
    Workshop(Session& session, const Invocation& in) : s_(session)
    {
        engine_ = engine_by_command(in.engine);
        // --engine 20v-turbo woke the ECU before the server started.
        if (engine_ && engine_->block_link)
            identification_ = identification_json();
        start_ms_ = s_.host.now_ms();
        learn_confirmations();
        s_.host.answer_box = [this](const char* text, const char* caption, unsigned style) {
            boxes_.push_back({{"caption", caption}, {"text", text}});
            // Only a command whose request confirmed it reaches a question.
            return (style & 0x0F) == BoxYesNo ? (confirmed_ ? AnswerYes : AnswerNo) : AnswerOk;
        };
        skip_rows_of_broken_polls(s_.line_status);
    }

    WorkshopFiles files()
    {
        WorkshopFiles f;
        f.list_logs = [this] {
            std::lock_guard<std::mutex> lock(logs_mutex_);
            std::vector<LogFile> list;
            for (const std::string& name : logs_)
                list.push_back({name, file_size(name)});
            return list;
        };
        f.read_log = [](const std::string& name, std::string& bytes) { return read_whole_file(name, bytes); };
        f.tests = [this] { return tests_; };
        return f;
    }

    int run(WorkshopServer& server)
    {
        server_ = &server;
        publish();
        while (!stop_signal() && !s_.host.quit_posted()) {
            std::int64_t due = s_.host.next_tick_ms();
            std::int64_t now = s_.host.now_ms();
            // A replay holds the poll: its rows are the ticks meanwhile.
            if (replay_.active()) {
                if (replay_.show_due(now)) {
                    publish();
                    continue;
                }
                due = replay_.wait_ms(now);
                due = due < 0 ? -1 : now + due;
            } else if (due >= 0 && due <= now) {
                s_.host.run_ticks(1, 0, [this] { publish(); });
                continue;
            }
            // Short waits: Ctrl-C is seen within a tenth of a second.
            int wait = static_cast<int>(due < 0 ? 100 : std::min<std::int64_t>(due - now, 100));
            CoreCommand command;
            if (server.next_command(command, wait))
                command.done(run_command(command));
        }
        if (logging_on)
            s_.host.send_command(CmdLoggingOff);
        server.stop();
        return ExitOk;
    }

private:
    bool engine_is_16v() const { return engine_ && engine_->dialogue_16v; }

    // The tests' confirmation texts as the core asks them: each test asked
    // once and answered no, which sends nothing.
    void learn_confirmations()
    {
        tests_ = {{"tests", nlohmann::ordered_json::array()}};
        for (const WorkshopTest& t : workshop_tests) {
            std::string text;
            s_.host.answer_box = [&](const char* asked, const char*, unsigned) {
                text = asked;
                return AnswerNo;
            };
            s_.host.send_command(t.command);
            tests_["tests"].push_back({{"name", command_name(t.command)}, {"confirmation", text}, {"seconds", t.seconds}});
        }
        std::string text;
        s_.host.answer_box = [&](const char* asked, const char*, unsigned) {
            text = asked;
            return AnswerNo;
        };
        s_.host.send_command(CmdClearErrors);
        tests_["clear"] = {{"confirmation", text}};
        s_.host.answer_box = nullptr;
    }

    nlohmann::ordered_json logging_json() const
    {
        if (!logging_on)
            return nullptr;
        return {{"name", log_name_}, {"rows", log_rows_written}, {"lost", log_rows_lost}};
    }

    // `done`: the command under way is done but not yet answered, so
    // the tick no longer says it runs.
    void publish(bool done = false)
    {
        TickFacts facts;
        facts.tick = ticks_++;
        facts.time_ms = s_.host.now_ms() - start_ms_;
        facts.engine = engine_ ? engine_->name : nullptr;
        facts.status = status_text();
        facts.running = server_ && !done ? server_->running() : "";
        facts.logging = logging_json();
        TickSnapshot snapshot;
        snapshot.tick = tick_object(facts);
        replay_.mark(snapshot.tick, s_.host.now_ms());
        // The picture shows the engine, the values and the lamps: it
        // changed when they did.
        nlohmann::ordered_json drawn = {snapshot.tick["engine"], snapshot.tick["values"], snapshot.tick["errors"]};
        if (drawn != last_drawn_) {
            last_drawn_ = std::move(drawn);
            ++picture_;
        }
        snapshot.tick["dashboard"] = picture_;
        // In every tick, so that a second page follows a port another chose.
        snapshot.tick["port"] = port_json();
        snapshot.time_ms = facts.time_ms;
        snapshot.extra = {{"units", value_units()}, {"identification", identification_}, {"check", last_check_}};
        if (server_)
            server_->publish(std::move(snapshot));
    }

    // The line as the log's status line tells it: lost, silent or answering.
    std::string status_text()
    {
        if (!serial_line.line_handle)
            return "no port open";
        bool silent = bytes_received == bytes_seen_;
        bytes_seen_ = bytes_received;
        std::string text = s_.line_status.text();
        if (!text.empty())
            return text;
        if (s_.line_status.lost())
            return "adapter lost";
        if (!engine_is_16v() || ticks_ <= 1)
            return "";
        return silent ? "no reply from the ECU" : "answering";
    }

    // The entry of the port list whose port is open; empty for none.
    std::string serial_port_text() const
    {
        int at = s_.host.port_list_selection();
        return at < 0 || !serial_line.line_handle ? std::string() : s_.host.port_list_text(at);
    }

    nlohmann::ordered_json port_json() const
    {
        std::string port = serial_port_text();
        return port.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(port);
    }

    // The ports as the program lists them now, sorted as its port list is.
    std::vector<std::string> listed_ports()
    {
        std::vector<std::string> found, sorted;
        s_.devices.list_ports(found);
        for (const std::string& name : found)
            sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(sorted_port_position(sorted, name)), name);
        return sorted;
    }

    WorkshopReply ports()
    {
        std::string in_use = serial_port_text();
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const std::string& name : listed_ports())
            list.push_back({{"name", name}, {"in_use", name == in_use}});
        return json_reply(200, {{"ports", list}, {"port", port_json()}});
    }

    // The line closed and the chosen port opened, as a choice in the
    // window's list does, then the engine's start-up on it. Only a name
    // the program lists itself is taken: nothing of the request becomes a
    // path. A log goes to one drive on one port, so none is kept across.
    WorkshopReply choose_port(const nlohmann::json& body)
    {
        const nlohmann::json* name = body.contains("port") ? &body["port"] : nullptr;
        if (!name || !name->is_string())
            return error_reply(400, "the port takes {\"port\":NAME}, a name GET ports lists");
        if (logging_on)
            return json_reply(409, {{"error", "a log is being kept: switch logging off to change the port"},
                                    {"running", "log"}});
        if (replay_.active())
            return json_reply(409, {{"error", "a replay is loaded: back to live to change the port"},
                                    {"running", "replay"}});
        std::string wanted = name->get<std::string>();
        std::vector<std::string> listed = listed_ports();
        char path[device_path_capacity];
        if (std::find(listed.begin(), listed.end(), wanted) == listed.end())
            return error_reply(404, "no such port: GET ports lists them");
        if (!s_.devices.device_path_for(wanted.c_str(), path, sizeof path))
            return error_reply(400, "'" + wanted + "' names no port the program can open");
        int at = port_entry_index(wanted);
        if (at < 0) {
            s_.host.port_list_add(wanted.c_str());
            at = port_entry_index(wanted);
        }
        s_.host.port_list_select(at);
        s_.host.destroy_refused = [] {};
        s_.host.send_command(port_selection_changed);
        s_.host.destroy_refused = nullptr;
        if (!serial_line.line_handle) {
            publish();
            return json_reply(500, {{"error", port_open_failure(s_.devices)}, {"port", nullptr}, {"boxes", boxes_}});
        }
        if (engine_) {
            s_.host.send_command(engine_->command);
            identification_ = engine_->block_link ? identification_json() : nlohmann::ordered_json();
        }
        publish();
        return json_reply(200, {{"port", wanted}, {"engine", engine_ ? nlohmann::ordered_json(engine_->name) : nlohmann::ordered_json()},
                                {"identification", identification_}, {"boxes", boxes_}});
    }

    int port_entry_index(const std::string& entry)
    {
        for (int i = 0; i < s_.host.port_list_count(); ++i)
            if (s_.host.port_list_text(i) == entry)
                return i;
        return -1;
    }

    WorkshopReply run_command(const CoreCommand& command)
    {
        boxes_ = nlohmann::ordered_json::array();
        confirmed_ = false;
        switch (command.kind) {
        case CoreCommand::Engine:
            return choose_engine(command.body);
        case CoreCommand::Faults:
            return read_faults();
        case CoreCommand::Clear:
            return confirmed_command(command.body, CmdClearErrors, "clear", 0);
        case CoreCommand::Test:
            return run_test(command);
        case CoreCommand::Log:
            return switch_log(command.body);
        case CoreCommand::Replay: {
            WorkshopReply reply = replay_.command(command, logging_on, s_.host.now_ms(), files());
            publish();
            return reply;
        }
        case CoreCommand::Picture:
            return picture();
        case CoreCommand::Ports:
            return ports();
        case CoreCommand::Port:
            return choose_port(command.body);
        case CoreCommand::Check:
            return check_cable();
        }
        return error_reply(404, "not offered by this program");
    }

    // The cable check's rows on the line the core holds, for the engine
    // chosen. Published first, so every page sees it run (no tick comes
    // meanwhile), and after, with its table in the state for any page.
    WorkshopReply check_cable()
    {
        if (replay_.active())
            return json_reply(409, {{"error", "a replay is loaded: back to live to check the cable"},
                                    {"running", "replay"}});
        if (!serial_line.line_handle)
            return error_reply(500, "no line is open to check");
        publish();
        CheckEnvironment env;
        last_check_ = check_held_line(*serial_line.line_handle, serial_line.device_path,
                                      engine_ ? engine_->command : 0, env);
        publish(true);
        return json_reply(200, last_check_);
    }

    // The canvas stays blind between pictures: the dashboard is painted
    // whole, as the core paints it, only when one is asked for.
    WorkshopReply picture()
    {
        if (png_tick_ != ticks_ || png_.empty()) {
            s_.host.canvas().set_blind(false);
            s_.host.repaint_now();
            bool made = s_.host.canvas().png_bytes(png_);
            s_.host.canvas().set_blind(true);
            if (!made) {
                png_.clear();
                return error_reply(500, "the picture could not be made");
            }
            png_tick_ = ticks_;
        }
        WorkshopReply reply;
        reply.content_type = "image/png";
        reply.body = png_;
        return reply;
    }

    WorkshopReply choose_engine(const nlohmann::json& body)
    {
        const nlohmann::json* name = body.contains("engine") ? &body["engine"] : nullptr;
        const Engine* chosen = name && name->is_string() ? engine_by_name(name->get<std::string>()) : nullptr;
        if (!chosen)
            return error_reply(400, "\"engine\" is one of " + engine_names());
        s_.host.send_command(chosen->command);
        engine_ = chosen;
        identification_ = chosen->block_link ? identification_json() : nlohmann::ordered_json();
        publish();
        return json_reply(200, {{"engine", chosen->name}, {"identification", identification_}, {"boxes", boxes_}});
    }

    // The faults in words: the RAM bytes, the stored faults and the life
    // counts, each request with whether it was answered. The first three
    // fields are the shape the page read first; the rest sit beside them.
    WorkshopReply read_faults()
    {
        if (!engine_is_16v())
            return error_reply(400, "the faults are read from a 16V engine; POST engine chooses it");
        unsigned long before = bytes_received;
        FaultReport report = read_fault_report();
        nlohmann::ordered_json answer = {{"errors", {error_bytes.error1, error_bytes.error2, error_bytes.error3}},
                                         {"answered", bytes_received != before},
                                         {"faults", lit_lamps()}};
        answer.update(fault_report_json(report));
        return json_reply(200, answer);
    }

    WorkshopReply confirmed_command(const nlohmann::json& body, unsigned menu_command, const std::string& name,
                                    int seconds)
    {
        if (!body.contains("confirm") || body["confirm"] != true)
            return error_reply(400, "this command needs {\"confirm\":true}");
        if (!engine_is_16v())
            return error_reply(400, "only a 16V engine takes this command; POST engine chooses it");
        confirmed_ = true;
        unsigned long before = bytes_received;
        s_.host.send_command(menu_command);
        confirmed_ = false;
        bool answered = bytes_received != before;
        nlohmann::ordered_json answer = {{"done", name}, {"answered", answered}, {"seconds", seconds},
                                         {"boxes", boxes_}};
        if (menu_command == CmdClearErrors) {
            // Judged by reading the memories again, after the request.
            ClearReport report = check_clear();
            answer["check"] = clear_report_json(report);
            answer["cleared"] = report.outcome == ClearOutcome::Cleared;
        } else {
            TestStart start = recorded_test_start();
            if (start.test)
                answer["test"] = test_start_json(start);
        }
        WorkshopReply reply = json_reply(200, answer);
        if (answered)
            reply.busy_ms = seconds * 1000;
        return reply;
    }

    WorkshopReply run_test(const CoreCommand& command)
    {
        std::string name = command.name.substr(6);
        for (const WorkshopTest& t : workshop_tests)
            if (name == command_name(t.command))
                return confirmed_command(command.body, t.command, command.name, t.seconds);
        return error_reply(404, "no test called '" + name + "'");
    }

    WorkshopReply switch_log(const nlohmann::json& body)
    {
        if (!body.contains("on") || !body["on"].is_boolean())
            return error_reply(400, "the log takes {\"on\":true} or {\"on\":false}");
        bool on = body["on"].get<bool>();
        if (on == logging_on)
            return json_reply(200, {{"logging", logging_json()}});
        if (on && replay_.active())
            return json_reply(409, {{"error", "a replay is loaded: back to live to keep a log"}, {"running", "replay"}});
        if (!on) {
            s_.host.send_command(CmdLoggingOff);
            return json_reply(200, {{"logging", nullptr}, {"name", log_name_}, {"rows", log_rows_written},
                                    {"lost", log_rows_lost}});
        }
        std::string base = new_log_name();
        std::string name = base + ".csv";
        std::string error;
        for (int n = 2; !s_.file_sync.claim(name, false, error); ++n) {
            if (n > 20 || error.find("exists") == std::string::npos)
                return error_reply(500, error);
            name = base + "-" + std::to_string(n) + ".csv";
        }
        log_name_ = name;
        log_file_name = log_name_.c_str();
        start_time_column();
        s_.host.send_command(CmdLoggingOn);
        if (!s_.host.checked(CmdLoggingOn))
            return error_reply(500, "cannot write " + name);
        {
            std::lock_guard<std::mutex> lock(logs_mutex_);
            logs_.push_back(name);
        }
        return json_reply(200, {{"logging", logging_json()}});
    }

    Session& s_;
    WorkshopServer* server_ = nullptr;
    WorkshopReplay replay_;
    const Engine* engine_ = nullptr;
    nlohmann::ordered_json identification_;
    nlohmann::ordered_json last_check_; // null until a check ran
    std::int64_t start_ms_ = 0;
    long ticks_ = 0;
    unsigned long bytes_seen_ = 0;
    nlohmann::ordered_json last_drawn_;
    std::uint64_t picture_ = 0;
    std::string png_;
    long png_tick_ = -1;
    nlohmann::ordered_json tests_;
    nlohmann::ordered_json boxes_ = nlohmann::ordered_json::array();
    bool confirmed_ = false;
    std::string log_name_;
    std::mutex logs_mutex_;
    std::vector<std::string> logs_; // this run's, by name, in the current directory
};

} // namespace

bool parse_listen(const std::string& text, ServeRequest& into, std::string& error)
{
    std::size_t colon = text.rfind(':');
    std::string address = text.substr(0, colon);
    std::string port = colon == std::string::npos ? "" : text.substr(colon + 1);
    unsigned value = 0;
    bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    if (digits)
        value = static_cast<unsigned>(std::stoul(port));
    // Dotted IPv4 only: what the Host check compares with.
    int parts = 0;
    bool dotted = !address.empty() && address.find_first_not_of("0123456789.") == std::string::npos;
    for (std::size_t at = 0; dotted && at <= address.size(); ++parts) {
        std::size_t dot = address.find('.', at);
        std::string part = address.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        dotted = !part.empty() && part.size() <= 3 && std::stoi(part) <= 255;
        at = dot == std::string::npos ? address.size() + 1 : dot + 1;
    }
    if (!dotted || parts != 4 || !digits || value == 0 || value > 65535) {
        error = "--listen takes ADDRESS:PORT, an IPv4 address and a port (127.0.0.1:7680), not '" + text + "'";
        return false;
    }
    // Every network at once, and an address no browser can be sent to.
    if (address == "0.0.0.0") {
        error = "--listen needs the address others reach this computer by (192.168.1.5:7680), not 0.0.0.0";
        return false;
    }
    into.address = address;
    into.port = value;
    into.port_given = true;
    return true;
}

void serve_options(CommandOptions& o, Invocation& into)
{
    o.value("--listen", "ADDR:PORT",
            "where the server listens (default 127.0.0.1:7680, or the next free port); another address than "
            "127.0.0.1 lets others on that network in",
            take_listen);
    o.flag("--open", "show the page in the browser", into.serve.open);
    o.value("--token-file", "FILE", "write the page's address with its token to FILE, readable by you alone",
            [](const std::string& value, Invocation& in, std::string& error) -> int {
                in.serve.token_file = value;
                if (!value.empty())
                    return ExitOk;
                error = "--token-file needs the file to write";
                return ExitUsage;
            });
}

int run_serve(const Invocation& given, const Command&)
{
    // Every question the core asks comes from a request that confirmed it.
    Invocation in = given;
    in.yes = true;
    WorkshopOptions options;
    options.address = in.serve.address;
    options.port = in.serve.port;
    options.port_given = in.serve.port_given;
    std::string error;
    if (!make_token(options.token, error)) {
        std::fprintf(stderr, "dashvane-cli: no token: %s\n", error.c_str());
        return ExitFailed;
    }
    if (!in.serve.token_file.empty() && !may_replace(in.serve.token_file, error)) {
        std::fprintf(stderr, "dashvane-cli: %s\n", error.c_str());
        return ExitFailed;
    }
    int code = run_session(in, true, nullptr, [&](Session& s) -> int {
        Workshop workshop(s, in);
        WorkshopServer server(options, workshop.files());
        std::string why;
        if (!server.start(why)) {
            std::fprintf(stderr, "dashvane-cli: %s\n", why.c_str());
            return ExitFailed;
        }
        if (!options.port_given && server.port() != options.port)
            std::printf("port %u is in use; listening on %u\n", options.port, server.port());
        if (!is_loopback(options.address))
            std::fprintf(stderr,
                         "dashvane-cli: WARNING: listening on %s: anyone on that network who has the link can "
                         "run the tests, and the token crosses the network in clear\n",
                         options.address.c_str());
        std::printf("Dashvane Workshop: %s\n", server.url().c_str());
        std::fflush(stdout);
        if (!in.serve.token_file.empty()) {
            std::string url = server.url() + "\n";
            if (!write_private_file(in.serve.token_file, url, why)) {
                std::fprintf(stderr, "dashvane-cli: %s\n", why.c_str());
                return ExitFailed;
            }
        }
        std::string page_file;
        if (in.serve.open && !open_in_browser(server.url(), page_file, why))
            std::fprintf(stderr, "dashvane-cli: cannot open the browser: %s; open the address above\n",
                         why.c_str());
        int code = workshop.run(server);
        remove_page_file(page_file);
        return code;
    });
    // Ctrl-C is the normal end of serve.
    return code;
}

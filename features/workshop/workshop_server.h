// The workshop's HTTP server: the API of API.md and the embedded page, on
// a thread of its own beside the core thread, which owns the line.
//
// The core thread hands it a snapshot after every tick (publish) and takes
// the commands the requests ask for from its queue (next_command), running
// each to its end and answering it through the command's `done`. Nothing
// the server does waits for the core thread, and nothing the core thread
// does waits for a client: a slow or silent client costs the line nothing.
//
// Safe on a shared machine and against web pages: a token on every API
// request (compared in constant time), the Host and Origin checked, JSON
// POSTs only, no CORS, no cookie, bounded requests and connections, idle
// clients timed out, and no request line or header ever logged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

// An answer: its status and JSON body (or other bytes with their type).
struct WorkshopReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    // How long the command goes on after its answer (a test the ECU runs
    // for 30 s): `running` in the state, and 409 for others, until then.
    std::int64_t busy_ms = 0;
};

WorkshopReply json_reply(int status, const nlohmann::ordered_json& body);
WorkshopReply error_reply(int status, const std::string& words);

// What a request asks of the core thread.
struct CoreCommand {
    // Picture: the dashboard painted now, as PNG; it runs beside any
    // command, as a window repaints while a box is up. Ports: the port
    // list as the program lists it now, beside any command too.
    enum Kind { Engine, Faults, Clear, Test, Log, Check, Replay, Picture, Ports, Port };
    Kind kind;
    std::string name;       // as `running` says it: "engine", "tests/fuel-pump", ...
    nlohmann::json body;    // the request's JSON object (null for a CSV)
    std::function<void(WorkshopReply)> done; // once, from the core thread
    std::string csv;        // POST replay's text/csv body
    std::string csv_name;   // its file's name as the page sent it, only ever shown
};

// The core thread's picture of one tick.
struct TickSnapshot {
    nlohmann::ordered_json tick;              // the tick object of API.md
    nlohmann::ordered_json extra;             // what the state adds to it
    std::int64_t time_ms = 0;                 // for the history's 10 minutes
};

struct WorkshopOptions {
    std::string address = "127.0.0.1";
    unsigned port = 7680;
    bool port_given = false; // else the next free port is taken when busy
    std::string token;       // 32 hex digits
};

// The page's files and the logs, as the program offers them.
struct LogFile {
    std::string name;
    std::uint64_t bytes;
};
struct WorkshopFiles {
    std::function<std::vector<LogFile>()> list_logs;
    // False when there is no log of that name; `name` is one list_logs gave.
    std::function<bool(const std::string& name, std::string& bytes)> read_log;
    std::function<nlohmann::ordered_json()> tests; // GET tests
};

class WorkshopServer {
public:
    explicit WorkshopServer(WorkshopOptions options, WorkshopFiles files);
    ~WorkshopServer();
    WorkshopServer(const WorkshopServer&) = delete;
    WorkshopServer& operator=(const WorkshopServer&) = delete;

    // Binds and starts the server's thread. False with the reason.
    bool start(std::string& error);
    unsigned port() const;
    // http://ADDRESS:PORT/?token=TOKEN
    std::string url() const;
    // Ends the thread; every connection closed, no command left queued
    // (each still queued is answered 503).
    void stop();

    // From the core thread, after every tick.
    void publish(TickSnapshot snapshot);
    // From the core thread: the next command, waiting up to `wait_ms`.
    bool next_command(CoreCommand& command, int wait_ms);
    // What runs now, empty for nothing.
    std::string running() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The 128-bit token as 32 lowercase hex digits, from the system's random
// source. False with the reason.
bool make_token(std::string& token, std::string& error);

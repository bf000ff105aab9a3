/*
 * Serves the page, a JSON API and an event stream over HTTP from one io thread, and passes
 * commands to the core thread through a queue. A Connection reads a request, Impl::handle answers
 * it at once or queues a CoreCommand, and that command's `done` posts the reply back to the io
 * thread. publish stores each tick as state, event and history, then has the io thread offer the
 * event to the open streams. Sockets, streams_ and connections_ are used on the io thread, while
 * mutex_ guards what the core thread shares. stop closes the queue first and then joins the
 * thread.
 */
#include "workshop_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "http_rules.h"
#include "log_replay.h"
#include "listen_socket.h"
#include "page_assets.h"
#include "random_source.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Bounds: a request's headers and body, how long a client may take to send
// one, how long a write may wait on a client that reads nothing, how many
// connections at once (each event stream is one).
constexpr std::size_t header_limit = 8 * 1024;
constexpr std::size_t body_limit = 64 * 1024;
constexpr auto request_timeout = std::chrono::seconds(10);
constexpr auto write_timeout = std::chrono::seconds(30);
constexpr int connection_limit = 64;
// Ten minutes, 600000 ms, counted back from the newest tick's time and not from the clock.
constexpr std::int64_t history_ms = 10 * 60 * 1000;
// How many ports above the default are tried when it is in use.
constexpr unsigned ports_tried = 20;

// A clock that does not jump when the system time is set, so a busy period keeps its length.
std::int64_t steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const char* const security_headers[][2] = {
    {"Cache-Control", "no-store"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Content-Type-Options", "nosniff"},
    {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

} // namespace

// The body must hold valid UTF-8: dump throws on anything else under its default error handler.
WorkshopReply json_reply(int status, const nlohmann::ordered_json& body)
{
    WorkshopReply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}

WorkshopReply error_reply(int status, const std::string& words)
{
    return json_reply(status, {{"error", words}});
}

// Sixteen random bytes become 32 hex digits, high half first: 0x3f gives "3f". If the random
// source fails, `token` keeps its old value and `error` is left to that call.
bool make_token(std::string& token, std::string& error)
{
    unsigned char bytes[16];
    if (!system_random_bytes(bytes, sizeof bytes, error))
        return false;
    static const char digits[] = "0123456789abcdef";
    token.clear();
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return true;
}

class EventStream;

// The state behind the public class. Handlers and queued commands hold plain pointers or
// references to it, so it must outlive the io thread and every `done` still to be called.
class WorkshopServer::Impl {
public:
    Impl(WorkshopOptions options, WorkshopFiles files) : options_(std::move(options)), files_(std::move(files)) {}

    bool start(std::string& error);
    void stop();
    void accept();
    // The answer to a request that needs no core thread, or none when it
    // goes to the queue (then `send` is called later).
    void handle(const Request& request, const std::function<void(WorkshopReply, bool stream)>& send);

    WorkshopOptions options_;
    WorkshopFiles files_;
    // The io thread's; before io_, so that the connections its handlers
    // still hold when it goes can count themselves out.
    int connections_ = 0;
    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    std::thread thread_;
    unsigned port_ = 0;

    // Shared with the core thread.
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<CoreCommand> queue_;
    // Set once under the mutex and not cleared again; from then on new commands are answered 503.
    bool stopped_ = false;
    // The command in progress, empty when there is none. It is claimed when the command is queued,
    // not when the core thread takes it.
    std::string running_;
    std::int64_t running_until_ = 0; // 0: until its answer
    nlohmann::ordered_json state_;   // the last tick's state
    std::shared_ptr<const std::string> event_; // its event
    std::deque<std::pair<std::int64_t, std::string>> history_;

    std::vector<std::weak_ptr<EventStream>> streams_; // the io thread's

    // The caller must hold mutex_. No timer ends a busy period: the name is cleared by the first
    // call that finds its end passed. An end of 0 means the command has not answered yet, so it
    // does not expire.
    std::string running_now()
    {
        if (!running_.empty() && running_until_ && steady_ms() >= running_until_) {
            running_.clear();
            running_until_ = 0;
        }
        return running_;
    }
    void offer_event();
    // A request the core thread answers beside any command: no 409.
    void beside_any_command(CoreCommand::Kind kind, const char* name,
                            const std::function<void(WorkshopReply, bool stream)>& send)
    {
        CoreCommand command;
        command.kind = kind;
        command.name = name;
        // Leaves running_ alone, because this request did not claim it: a picture painted during a
        // command must not clear that command's name.
        command.done = [send](WorkshopReply reply) { send(std::move(reply), false); };
        {
            // `send` may be called under this lock because the one Connection passes in only posts
            // to the io thread. A version that took mutex_ itself would deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopped_)
                return send(error_reply(503, "the program is ending"), false);
            queue_.push_back(std::move(command));
        }
        queued_.notify_one();
    }
};

namespace {

// Shared by ordinary replies and the head of an event stream, so a header added to the table
// reaches both.
void add_security_headers(Response& response)
{
    for (const auto& header : security_headers)
        response.set(header[0], header[1]);
}

Response make_response(const WorkshopReply& reply, unsigned version, bool keep_alive)
{
    Response response{static_cast<http::status>(reply.status), version};
    response.set(http::field::content_type, reply.content_type);
    add_security_headers(response);
    // HTTP asks that a 401 name the scheme the client should use.
    if (reply.status == 401)
        response.set(http::field::www_authenticate, "Bearer");
    response.body() = reply.body;
    response.keep_alive(keep_alive);
    // Works out Content-Length from the body, so it has to come after the body is set.
    response.prepare_payload();
    return response;
}

} // namespace

// One event stream: its socket and the latest event not yet written. A
// slow reader skips ticks; it never piles them up.
class EventStream : public std::enable_shared_from_this<EventStream> {
public:
    EventStream(beast::tcp_stream stream, WorkshopServer::Impl& server) : stream_(std::move(stream)), server_(server)
    {
    }
    // The matching increment was made by the Connection that handed its socket over, which is why
    // the constructor adds none.
    ~EventStream() { --server_.connections_; }

    // The head is sent as raw text through the same path as the events, since a stream has no
    // length to announce. It is the first write, so an event offered meanwhile waits in latest_
    // and cannot overtake it.
    void begin(unsigned version)
    {
        Response head{http::status::ok, version};
        head.set(http::field::content_type, "text/event-stream");
        add_security_headers(head);
        head.keep_alive(false);
        std::string text = "HTTP/1.1 200 OK\r\n";
        for (const auto& field : head)
            text += std::string(field.name_string()) + ": " + std::string(field.value()) + "\r\n";
        text += "Connection: close\r\n\r\n";
        pending_ = std::make_shared<const std::string>(std::move(text));
        write_next();
        // Reads nothing more, but sees the client go.
        watch();
    }

    // With A being written, offering B and then C leaves only C in latest_: the client gets A, C.
    // A null event is what a new stream is offered before the first tick.
    void offer(std::shared_ptr<const std::string> event)
    {
        if (!event || closed_)
            return;
        if (writing_) {
            latest_ = std::move(event);
            return;
        }
        pending_ = std::move(event);
        write_next();
    }

private:
    // Starts a write only when none is under way, as two at once would mix their bytes. current_
    // owns the text until the handler runs, because async_write merely refers to it.
    void write_next()
    {
        if (!pending_ || closed_)
            return;
        writing_ = true;
        current_ = std::move(pending_);
        pending_.reset();
        // Set anew for each write: one that is not finished within 30 seconds fails, and the
        // handler closes the stream.
        stream_.expires_after(write_timeout);
        asio::async_write(stream_, asio::buffer(*current_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->writing_ = false;
                              self->current_.reset();
                              if (ec)
                                  return self->close();
                              if (self->latest_) {
                                  self->pending_ = std::move(self->latest_);
                                  self->latest_.reset();
                                  self->write_next();
                              }
                          });
    }

    // The server's list holds only weak pointers, so between ticks it is the `self` in this
    // pending wait that keeps the stream alive. When the client closes, the socket turns readable
    // and the read fails or yields nothing.
    void watch()
    {
        stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return;
            char byte;
            beast::error_code read_ec;
            std::size_t n = self->stream_.socket().read_some(asio::buffer(&byte, 1), read_ec);
            if (read_ec || n == 0)
                return self->close();
            self->watch(); // a client that sends bytes on an event stream: ignored
        });
    }

    // Both a failed write and the watch can arrive here, so a second call does nothing. Closing
    // the socket ends the operations still pending; once their handlers let go of `self`, the
    // stream is destroyed and counted out.
    void close()
    {
        if (closed_)
            return;
        closed_ = true;
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
    }

    beast::tcp_stream stream_;
    WorkshopServer::Impl& server_;
    // The text being written, the one about to be written, and the newest one offered during a
    // write.
    std::shared_ptr<const std::string> current_, pending_, latest_;
    bool writing_ = false;
    bool closed_ = false;
};

namespace {

// One connection: requests read with bounds and a deadline, answered in
// order; an event stream takes the connection over.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, WorkshopServer::Impl& server) : stream_(std::move(socket)), server_(server)
    {
        // Counted on construction, so the comparison in accept already includes the new
        // connection.
        ++server_.connections_;
    }
    ~Connection()
    {
        // After a hand-over the EventStream's destructor gives the count back; doing it here too
        // would count one client out twice.
        if (!handed_over_)
            --server_.connections_;
    }

    void read()
    {
        // A Beast parser serves one message, so each request gets a new one. buffer_ is kept, as
        // it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(header_limit);
        // The replay's bound until the header tells which request this is:
        // Beast weighs a Content-Length against it as the header ends.
        parser_->body_limit(max_replay_bytes);
        // One deadline for header and body together, since on_header does not renew it. On a kept
        // connection it also covers the idle time before the next request.
        stream_.expires_after(request_timeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
    }

    // More than the server takes at once: told so and closed.
    void refuse_busy()
    {
        // No request has been read, so the version is assumed: 11 is Beast's way of writing
        // HTTP/1.1.
        send(error_reply(503, "too many connections"), 11, false);
    }

private:
    // A log to play back is larger than a command: its bound is the
    // replay's, for a request that carries the token.
    void on_header(beast::error_code ec)
    {
        if (ec)
            return on_read(ec);
        const auto& head = parser_->get();
        bool replay = head.method() == http::verb::post &&
                      request_path(std::string(head.target())) == "/api/v1/replay" &&
                      bearer_matches(std::string(head[http::field::authorization]), server_.options_.token);
        std::size_t limit = replay ? max_replay_bytes : body_limit;
        // A declared length is judged before the body is read: a POST to "engine" announcing 70000
        // bytes is over 65536 and gets its 413 at once.
        if (parser_->content_length() && *parser_->content_length() > limit)
            return on_read(http::error::body_limit);
        parser_->body_limit(limit); // a chunked body is weighed as it comes
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec)
    {
        // Refusals over a bound do not keep the connection: the unread rest of the request would
        // be taken for the start of the next one.
        if (ec == http::error::body_limit)
            return send(error_reply(413, "the request body is too large"), 11, false);
        if (ec == http::error::header_limit)
            return send(error_reply(431, "the request headers are too large"), 11, false);
        // The client left, timed out or sent something unreadable. No reply is sent, and the
        // connection goes when the last `self` does.
        if (ec) {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        request_ = parser_->release();
        unsigned version = request_.version();
        bool keep_alive = request_.keep_alive();
        // The answer may come later, from the core thread, through the
        // io thread.
        auto self = shared_from_this();
        // The captured `self` keeps the connection alive while a command waits, when no socket
        // operation is pending. The next read starts only after the reply is written, which keeps
        // the answers in order.
        server_.handle(request_, [self, version, keep_alive](WorkshopReply reply, bool stream) {
            asio::post(self->stream_.get_executor(), [self, reply = std::move(reply), version, keep_alive, stream] {
                if (stream)
                    return self->hand_over(version);
                self->send(reply, version, keep_alive);
            });
        });
    }

    void send(const WorkshopReply& reply, unsigned version, bool keep_alive)
    {
        // Held in a member because async_write only refers to the message; it is released in the
        // handler, before another read can begin.
        response_ = std::make_shared<Response>(make_response(reply, version, keep_alive));
        stream_.expires_after(write_timeout);
        http::async_write(stream_, *response_, [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
            self->response_.reset();
            if (!ec && keep_alive)
                return self->read();
            beast::error_code ignored;
            self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        });
    }

    // Moves the socket and its one place in the count to an EventStream. The stream is listed
    // before event_ is read, so a tick published in between is not missed, though it may be
    // offered twice.
    void hand_over(unsigned version)
    {
        handed_over_ = true;
        auto events = std::make_shared<EventStream>(std::move(stream_), server_);
        server_.streams_.push_back(events);
        events->begin(version);
        std::shared_ptr<const std::string> latest;
        {
            std::lock_guard<std::mutex> lock(server_.mutex_);
            latest = server_.event_;
        }
        events->offer(latest);
    }

    beast::tcp_stream stream_;
    WorkshopServer::Impl& server_;
    // Caps the bytes held unparsed, not the request: a larger body passes through piece by piece
    // into the parser's string.
    beast::flat_buffer buffer_{header_limit};
    std::optional<http::request_parser<http::string_body>> parser_;
    Request request_;
    std::shared_ptr<Response> response_;
    bool handed_over_ = false;
};

struct Route {
    const char* path; // under /api/v1/; a trailing '/' takes a name after it
    http::verb method;
    enum What { State, Events, History, Picture, Tests, Logs, Log, Command, Ports } what;
    // Read only for Command routes; in the other rows it has no effect.
    CoreCommand::Kind kind;
};

// Paths without a trailing '/' are compared whole, so "log" and "logs" do not clash.
const Route routes[] = {
    {"state", http::verb::get, Route::State, CoreCommand::Engine},
    {"events", http::verb::get, Route::Events, CoreCommand::Engine},
    {"history", http::verb::get, Route::History, CoreCommand::Engine},
    {"dashboard.png", http::verb::get, Route::Picture, CoreCommand::Engine},
    {"tests", http::verb::get, Route::Tests, CoreCommand::Engine},
    {"logs", http::verb::get, Route::Logs, CoreCommand::Engine},
    {"logs/", http::verb::get, Route::Log, CoreCommand::Engine},
    {"engine", http::verb::post, Route::Command, CoreCommand::Engine},
    {"faults", http::verb::post, Route::Command, CoreCommand::Faults},
    {"clear", http::verb::post, Route::Command, CoreCommand::Clear},
    {"tests/", http::verb::post, Route::Command, CoreCommand::Test},
    {"log", http::verb::post, Route::Command, CoreCommand::Log},
    {"check", http::verb::post, Route::Command, CoreCommand::Check},
    {"replay", http::verb::post, Route::Command, CoreCommand::Replay},
    {"replay/control", http::verb::post, Route::Command, CoreCommand::Replay},
    {"ports", http::verb::get, Route::Ports, CoreCommand::Ports},
    {"port", http::verb::post, Route::Command, CoreCommand::Port},
};

// "logs/" takes "logs/a.csv" and gives the name "a.csv", but refuses "logs/" with no name and
// "logs/a/b" with a second slash. `name` is written only when a pattern of that kind matches.
bool route_matches(const Route& route, const std::string& path, std::string& name)
{
    std::string pattern = route.path;
    if (pattern.back() == '/') {
        if (path.compare(0, pattern.size(), pattern) != 0 || path.size() == pattern.size() ||
            path.find('/', pattern.size()) != std::string::npos)
            return false;
        name = path.substr(pattern.size());
        return true;
    }
    return path == pattern;
}

// A missing header and an empty one both give "". Where the difference matters, as with Origin,
// the caller has to ask `find` itself.
std::string header(const Request& request, http::field field)
{
    auto at = request.find(field);
    return at == request.end() ? std::string() : std::string(at->value());
}

} // namespace

// Runs on the io thread, so nothing here may wait for the core thread. Host and Origin are judged
// before anything is served. Every path either calls `send` or leaves it with a queued command.
void WorkshopServer::Impl::handle(const Request& request, const std::function<void(WorkshopReply, bool)>& send)
{
    // Captures by reference, so it is good only during this call; what outlives the call has to
    // copy `send`.
    auto answer = [&](WorkshopReply reply) { send(std::move(reply), false); };
    std::string host = header(request, http::field::host);
    if (!host_allowed(host, options_.address, port_))
        return answer(error_reply(421, "this server answers only to its own address"));
    // A request without Origin passes, as clients other than browsers usually send none. One that
    // is present but empty is still judged.
    if (request.find(http::field::origin) != request.end() &&
        !origin_allowed(header(request, http::field::origin), host))
        return answer(error_reply(403, "requests from other pages are refused"));
    if (request.method() == http::verb::options)
        return answer(error_reply(405, "OPTIONS is not answered"));

    std::string path = request_path(std::string(request.target()));
    const std::string api = "/api/v1/";
    if (path.compare(0, api.size(), api) != 0) {
        // The page: its files only, to anyone who may reach the address.
        std::string file = path == "/" ? "index.html" : path.compare(0, 6, "/page/") == 0 ? path.substr(6) : "";
        // "/" gives "index.html" and "/page/x.css" gives "x.css"; other paths give an empty name
        // and end in the 404.
        const PageAsset* asset = file.empty() ? nullptr : find_page_asset(file.c_str());
        if (!asset)
            return answer(error_reply(404, "no such page"));
        if (request.method() != http::verb::get)
            return answer(error_reply(405, "the page is only read (GET)"));
        WorkshopReply reply;
        reply.content_type = asset->content_type;
        reply.body.assign(reinterpret_cast<const char*>(asset->bytes), asset->size);
        return answer(reply);
    }
    // Checked ahead of the routes, so without the token an unknown path and a known one get the
    // same 401.
    if (!bearer_matches(header(request, http::field::authorization), options_.token))
        return answer(error_reply(401, "the token is missing or wrong"));

    path = path.substr(api.size());
    const Route* route = nullptr;
    std::string name;
    std::string allowed;
    // Does not stop at the first match, because the methods of all matching rows are gathered for
    // the 405: a POST to "state" is told "this path takes GET".
    for (const Route& r : routes) {
        std::string n;
        if (!route_matches(r, path, n))
            continue;
        allowed += std::string(allowed.empty() ? "" : ", ") + std::string(http::to_string(r.method));
        if (r.method == request.method()) {
            route = &r;
            name = n;
        }
    }
    if (allowed.empty())
        return answer(error_reply(404, "no such path"));
    if (!route)
        return answer(error_reply(405, "this path takes " + allowed));

    switch (route->what) {
    case Route::State: {
        std::lock_guard<std::mutex> lock(mutex_);
        // Until the first tick is published state_ is null, and the answer is an object holding
        // only "running".
        nlohmann::ordered_json state = state_.is_null() ? nlohmann::ordered_json::object() : state_;
        // What runs now, not at the last tick: a command may have begun since.
        std::string running = running_now();
        state["running"] = running.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(running);
        return answer(json_reply(200, state));
    }
    case Route::Events:
        // The empty reply is not used; `true` makes the connection hand itself over to an event
        // stream.
        return send(WorkshopReply{}, true);
    case Route::History: {
        std::string body = "{\"ticks\":[";
        // The stored ticks are JSON text already and are joined as they are. The lock spans the
        // loop because publish may drop entries from the front meanwhile.
        std::lock_guard<std::mutex> lock(mutex_);
        bool first = true;
        for (const auto& tick : history_) {
            body += first ? "" : ",";
            body += tick.second;
            first = false;
        }
        WorkshopReply reply;
        reply.body = body + "]}";
        return answer(reply);
    }
    case Route::Picture:
        // Painted on the core thread when asked: nobody pays for pictures
        // nobody looks at.
        return beside_any_command(CoreCommand::Picture, "dashboard.png", send);
    case Route::Ports:
        // Listed on the core thread, which owns the devices.
        return beside_any_command(CoreCommand::Ports, "ports", send);
    case Route::Tests:
        // The functions in files_ are called on the io thread here and for the logs, so they must
        // be able to run beside the core thread.
        return answer(json_reply(200, files_.tests()));
    case Route::Logs: {
        nlohmann::ordered_json logs = nlohmann::ordered_json::array();
        for (const LogFile& log : files_.list_logs())
            logs.push_back({{"name", log.name}, {"bytes", log.bytes}});
        return answer(json_reply(200, {{"logs", logs}}));
    }
    case Route::Log: {
        // Only a name the program itself lists: nothing of the request
        // ever becomes a path.
        for (const LogFile& log : files_.list_logs()) {
            if (log.name != name)
                continue;
            WorkshopReply reply;
            // A listed log that cannot be read ends in the same 404 as an unknown name.
            if (!files_.read_log(log.name, reply.body))
                break;
            reply.content_type = "text/csv";
            return answer(reply);
        }
        return answer(error_reply(404, "no such log"));
    }
    case Route::Command:
        break;
    }

    CoreCommand command;
    std::string type = header(request, http::field::content_type);
    if (path == "replay" && is_csv_type(type)) {
        command.csv = request.body();
        command.csv_name = shown_name(std::string(request["X-Dashvane-Name"]));
    } else {
        if (!is_json_type(type))
            return answer(error_reply(415, path == "replay" ? "a replay is sent as text/csv or application/json"
                                                            : "a command is sent as application/json"));
        // With `false` the parser does not throw on bad input but returns a discarded value, which
        // is tested next.
        nlohmann::json body = nlohmann::json::parse(request.body(), nullptr, false);
        if (body.is_discarded() || !body.is_object())
            return answer(error_reply(400, "the body is not a JSON object"));
        command.body = std::move(body);
    }
    command.kind = route->kind;
    // Shown as the running command and used by the core side: "replay" and "replay/control" share
    // a kind, and WorkshopReplay::command tells them apart by this name.
    command.name = route->kind == CoreCommand::Test ? "tests/" + name : path;
    {
        // The test, the claim and the push share one lock, so the core thread cannot take or
        // finish the command before running_ names it. Until it is done, another command gets a
        // 409 naming it.
        std::lock_guard<std::mutex> lock(mutex_);
        std::string running = running_now();
        if (!running.empty())
            return answer(json_reply(409, {{"error", running + " is running"}, {"running", running}}));
        if (stopped_)
            return answer(error_reply(503, "the program is ending"));
        running_ = command.name;
        running_until_ = 0;
        // Runs on the thread that answers: the core thread, or the caller of stop. A reply with
        // busy_ms 2000 holds the name two seconds longer although the answer goes out now;
        // otherwise it is cleared. The lock is released before `send`.
        command.done = [this, send, name = command.name](WorkshopReply reply) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (reply.busy_ms > 0 && running_ == name)
                    running_until_ = steady_ms() + reply.busy_ms;
                else if (running_ == name)
                    running_.clear();
            }
            send(std::move(reply), false);
        };
        queue_.push_back(std::move(command));
    }
    queued_.notify_one();
}

// Keeps one accept pending: each completion starts the next, also after an error, except when the
// operation was aborted.
void WorkshopServer::Impl::accept()
{
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted)
            return;
        if (!ec) {
            auto connection = std::make_shared<Connection>(std::move(socket), *this);
            // The new connection is already counted: with 64 open, the next makes 65 and is
            // refused.
            if (connections_ > connection_limit)
                connection->refuse_busy();
            else
                connection->read();
        }
        accept();
    });
}

// A port given in the options is tried alone; otherwise up to 20 are tried in turn, and only
// "address in use" moves on to the next. Read `error` only when this returns false, as a failed
// earlier try may have left its text there.
bool WorkshopServer::Impl::start(std::string& error)
{
    beast::error_code ec;
    auto address = asio::ip::make_address(options_.address, ec);
    if (ec) {
        error = "not an address: " + options_.address;
        return false;
    }
    unsigned tries = options_.port_given ? 1 : ports_tried;
    for (unsigned i = 0; i < tries; ++i) {
        unsigned port = options_.port + i;
        tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
        acceptor_.open(endpoint.protocol(), ec);
        if (ec) {
            error = "cannot open a socket: " + ec.message();
            return false;
        }
        // Has to stand between open and bind, because a socket's address-sharing options count at
        // bind.
        if (!claim_port_exclusively(static_cast<std::uintptr_t>(acceptor_.native_handle()), error))
            return false;
        acceptor_.bind(endpoint, ec);
        if (!ec)
            acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) {
            // Written before the thread starts, so handle can read it without a lock.
            port_ = port;
            // The first accept must be pending before run is called; an io_context with no work
            // returns at once and the thread would end.
            accept();
            thread_ = std::thread([this] { io_.run(); });
            return true;
        }
        error = "cannot listen on " + options_.address + ":" + std::to_string(port) + ": " + ec.message();
        // The acceptor must be closed before the next round can open it. A separate error code
        // keeps `ec` for the test below.
        beast::error_code ignored;
        acceptor_.close(ignored);
        if (ec != asio::error::address_in_use)
            return false;
    }
    return false;
}

// Sends whatever event is newest when it runs, so two quick publishes may offer the later tick
// twice and skip the earlier. Streams that have ended are left out of the new list.
void WorkshopServer::Impl::offer_event()
{
    std::shared_ptr<const std::string> event;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        event = event_;
    }
    std::vector<std::weak_ptr<EventStream>> open;
    for (auto& weak : streams_)
        if (auto stream = weak.lock()) {
            stream->offer(event);
            open.push_back(weak);
        }
    streams_.swap(open);
}

// Must not be called from the io thread, which it joins. The flag and the swap share one lock, so
// no command can enter the queue after it is emptied; a second call returns at once.
void WorkshopServer::Impl::stop()
{
    std::deque<CoreCommand> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
        left.swap(queue_);
    }
    // Answered outside the lock, since a command's `done` takes mutex_ itself.
    for (CoreCommand& command : left)
        command.done(error_reply(503, "the program is ending"));
    // Makes run return without waiting for open connections; event streams would otherwise keep it
    // going.
    io_.stop();
    if (thread_.joinable())
        thread_.join();
}

WorkshopServer::WorkshopServer(WorkshopOptions options, WorkshopFiles files)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(files)))
{
}

// A std::thread destroyed while still joinable ends the program, so the io thread is joined here
// if the owner did not call stop.
WorkshopServer::~WorkshopServer()
{
    stop();
}

bool WorkshopServer::start(std::string& error)
{
    return impl_->start(error);
}

// 0 until start has succeeded; it may differ from the port in the options when that one was in
// use.
unsigned WorkshopServer::port() const
{
    return impl_->port_;
}

// The address carries the token, so whoever is shown it can use the API. Call it after start, or
// the port reads 0.
std::string WorkshopServer::url() const
{
    return "http://" + impl_->options_.address + ":" + std::to_string(impl_->port_) + "/?token=" +
           impl_->options_.token;
}

void WorkshopServer::stop()
{
    impl_->stop();
}

// The tick alone goes to the event and the history; `extra` is added only to the state, where its
// keys replace equal ones of the tick. The JSON is built before the lock is taken, to hold it
// briefly.
void WorkshopServer::publish(TickSnapshot snapshot)
{
    std::string tick = snapshot.tick.dump();
    nlohmann::ordered_json state = snapshot.tick;
    for (auto& item : snapshot.extra.items())
        state[item.key()] = item.value();
    {
        std::lock_guard<std::mutex> lock(impl_->mutex_);
        impl_->state_ = std::move(state);
        // The blank line ends the event. dump without indentation writes no line breaks and
        // escapes those inside strings, so one data line is enough.
        impl_->event_ = std::make_shared<const std::string>("event: tick\ndata: " + tick + "\n\n");
        impl_->history_.emplace_back(snapshot.time_ms, std::move(tick));
        // Goes by the snapshot's time and expects it to rise: at 900000, entries of 300000 or
        // earlier are dropped.
        while (!impl_->history_.empty() && impl_->history_.front().first <= snapshot.time_ms - history_ms)
            impl_->history_.pop_front();
    }
    // Posted because streams_ and the sockets belong to the io thread.
    asio::post(impl_->io_, [impl = impl_.get()] { impl->offer_event(); });
}

// Returns false when the wait runs out or the server has stopped; a negative wait counts as 0. The
// caller must call the command's `done`, or running_ keeps its name and later commands get 409.
bool WorkshopServer::next_command(CoreCommand& command, int wait_ms)
{
    std::unique_lock<std::mutex> lock(impl_->mutex_);
    if (!impl_->queued_.wait_for(lock, std::chrono::milliseconds(wait_ms < 0 ? 0 : wait_ms),
                                 [&] { return !impl_->queue_.empty() || impl_->stopped_; }) ||
        impl_->queue_.empty())
        return false;
    command = std::move(impl_->queue_.front());
    impl_->queue_.pop_front();
    return true;
}

// Takes the lock that running_now needs, so it must not be called with mutex_ held.
std::string WorkshopServer::running() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->running_now();
}

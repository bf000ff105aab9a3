/*
 * Words the rows of the check, and runs the ones that need bytes on the line. active_rows drives
 * one ActiveChecks object: the echo row comes first, its answer goes on to the live poll, and when
 * an engine is named exactly one further row follows. Findings gather in the shared Table, where
 * each row counts towards the verdicts and outcome holds the result in plain words. The rows also
 * share the port's rate and read time-out and leave them changed, so their order matters;
 * held_port_check puts both back for a port in use.
 */
#include "check_rows.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <thread>

#include "ecu16v/ecu_query.h"
#include "ecu16v/live_values.h"
#include "rate_notice.h"

const char* verdict_name(Verdict v)
{
    return v == Verdict::Ok ? "ok" : v == Verdict::Warn ? "warn" : "fail";
}

std::string format(const char* fmt, ...)
{
    // Longer text is cut at 511 characters, never overrun. Callers join texts of unknown length,
    // such as a write error, with + outside this call.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

std::string hex_bytes(const std::uint8_t* bytes, std::size_t n)
{
    // The bytes 0x55 0x01 give "55 01"; no bytes give an empty string.
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += format(i ? " %02x" : "%02x", bytes[i]);
    return text;
}

bool on_16v_dialogue(const Engine* engine)
{
    // Null makes both this and on_20v_link false, a third state that the echo row words
    // separately.
    return engine && engine->dialogue_16v;
}

bool on_20v_link(const Engine* engine)
{
    return engine && !engine->dialogue_16v;
}

std::string shown(const std::string& path)
{
    // A path of 60 characters is shown whole; one of 61 becomes its first 40 and three dots.
    return path.size() > 60 ? path.substr(0, 40) + "..." : path;
}

void rate_row(Table& table_, std::uint32_t baud, bool needed, bool set, std::uint32_t reported)
{
    std::string name = format("rate %u", baud);
    const char* check = name.c_str();
    // The same mismatch fails the table only when the rate is needed; otherwise it is a warning.
    Verdict bad = needed ? Verdict::Fail : Verdict::Warn;
    if (!set)
        table_.row(check, bad,
                   reported ? format("driver refuses %u baud (no custom rate); it stays at %u", baud, reported)
                            : format("driver refuses %u baud (no custom rate)", baud));
    else if (!reported)
        table_.row(check, bad, format("driver took %u baud but reports no rate back", baud));
    else if (rate_close_enough(baud, reported))
        table_.row(check, Verdict::Ok, format("driver reports %u baud", reported));
    else
        table_.row(check, bad,
                   format("driver reports %u baud for %u (%.1f %% off): the ECU may not understand it", reported,
                          baud, std::abs(static_cast<double>(reported) - baud) * 100.0 / baud));
}


namespace {

constexpr std::uint8_t sync_byte = 0x55; // the first byte of a 20V ECU's ID response

// Written by the echo check; the replies of a 16V ECU to these differ
// from the codes themselves at least once in the pair.
const EcuCommand echo_requests[] = {EcuCommand::RevPeriodHigh, EcuCommand::Volts};


// The active checks, row by row.
class ActiveChecks {
public:
    // The table is held by reference and must outlive this object. Without an engine both flags
    // are false.
    ActiveChecks(Table& table, const Engine* engine, std::string (*write_error)())
        : table_(table), is_16v_(on_16v_dialogue(engine)), is_20v_(on_20v_link(engine)), write_error_(write_error)
    {
    }

    // True when the adapter echoes.
    bool echo_row(LinePort& port)
    {
        if (is_20v_)
            port.set_baud(link_baud);
        // Two reads follow each request, so a silent line costs up to four of these time-outs.
        port.set_read_timeout(100);
        int echoed = 0;
        for (EcuCommand request : echo_requests) {
            std::uint8_t code = static_cast<std::uint8_t>(request);
            port.purge_receive();
            if (!port.write_byte(code)) {
                table_.row("echo", Verdict::Fail, "cannot write to the port: " + write_error_());
                return false;
            }
            std::uint8_t back[2];
            std::size_t got = port.read_bytes(back, 1);
            if (got == 1 && back[0] == code)
                ++echoed;
            port.read_bytes(back, 1); // the reply after an echo, before the next purge
        }
        // One match is not enough: an ECU that happens to answer 0x01 to 0x01 but something else
        // to 0x0a leaves the count at 1, which is no echo.
        bool echoes = echoed == 2;
        // Fixed text, not built from echo_requests: a change to that array needs one here too.
        std::string written = "0x01, 0x0a written";
        if (echoes)
            table_.row("echo", is_16v_ ? Verdict::Fail : is_20v_ ? Verdict::Ok : Verdict::Warn,
                       "each byte written comes back (" + written + "): " +
                           (is_16v_ ? "a K-line interface that echoes; the 16V dialogue needs one that "
                                             "does not: use a USB-serial cable without echo (FTDI, CH340, PL2303, "
                                             "CP210x) on the ECU's diagnostic line"
                                           : is_20v_ ? "as the 20V link expects"
                                                            : "fine for the 20V link, a fail for the 16V dialogue"));
        else
            table_.row("echo", is_20v_ ? Verdict::Warn : Verdict::Ok,
                       "no echo (" + written + ")" +
                           (is_20v_ ? ": the 20V link expects one" : ", as the 16V dialogue expects"));
        // Undoes the 20V rate set at the top; poll_row sets no rate of its own and relies on this
        // one.
        port.set_baud(dialogue_baud);
        return echoes;
    }

    // One live poll as the program makes it: purge, request, 10 ms, one
    // byte within 500 ms.
    void poll_row(LinePort& port, bool echoes)
    {
        port.set_read_timeout(500);
        const int requests = static_cast<int>(live_poll_request_count);
        int answered = 0, as_echo = 0, unwritten = 0;
        std::string write_error;
        auto start = std::chrono::steady_clock::now();
        for (const LiveRequest& request : live_poll_requests) {
            std::uint8_t code = static_cast<std::uint8_t>(request.command);
            port.purge_receive();
            // Every failed write is counted, but only the first one's text is kept: the
            // post-increment is reached on failure alone and yields 0 just once.
            if (!port.write_byte(code) && !unwritten++)
                write_error = write_error_();
            std::this_thread::sleep_for(std::chrono::milliseconds(reply_pause_ms));
            std::uint8_t reply;
            if (port.read_bytes(&reply, 1) == 1) {
                ++answered;
                // A genuine reply may equal its request by chance, so this count means something
                // only together with echoes.
                as_echo += reply == code;
                // After an echo the ECU's reply may still come: taken here,
                // so that a slow one is not read as the next request's.
                if (echoes && reply == code) {
                    port.set_read_timeout(100);
                    // This byte is discarded and enters neither count. The short time-out keeps a
                    // silent ECU from costing another 500 ms per request.
                    port.read_bytes(&reply, 1);
                    port.set_read_timeout(500);
                }
            }
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string figure = format("%d of %d requests answered in %.2f s", answered, requests, seconds);
        // The order picks the most telling cause: failed writes explain missing answers, so they
        // come before silence, and echoes come before a merely incomplete poll.
        if (unwritten)
            table_.row("live poll", Verdict::Fail,
                       figure + format("; %d could not be written (", unwritten) + write_error +
                           "): has the port gone?");
        else if (answered == 0)
            table_.row("live poll", Verdict::Fail,
                       figure + format(": the ECU is silent, or the adapter does not make %u baud whatever the driver reports",
                                         dialogue_baud));
        else if (echoes && as_echo == answered)
            table_.row("live poll", Verdict::Fail, figure + ", each by the echo of its request, not by the ECU");
        else if (answered < requests)
            table_.row("live poll", Verdict::Warn, figure);
        else
            table_.row("live poll", Verdict::Ok, figure);
        // Mirrors the branches above: only the last two, Warn and Ok, say that the ECU answered.
        // With 3 answers that are all echoes on an echoing adapter, the outcome is a silent ECU.
        // Change both places together.
        if (!unwritten && answered > 0 && !(echoes && as_echo == answered))
            table_.outcome = format("%s: the cable answers; the ECU answered %d of %d requests",
                                    table_.title().c_str(), answered, requests);
        else
            ecu_silent();
    }

    void ecu_silent()
    {
        table_.outcome = "no ECU answered on " + table_.title() + ": is the ignition on?";
    }

    void wake_up_20v_row(LinePort& port)
    {
        port.purge_receive();
        port.set_baud(wake_up_baud);
        auto start = std::chrono::steady_clock::now();
        bool written = port.write_byte(wake_up_address);
        // A byte written plainly (a driver that makes 5 baud, a pty) is
        // still on the line for its 2 s: the rate stays until it is out.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * 1000 / wake_up_baud));
        port.set_baud(link_baud);
        if (!written) {
            table_.row("wake-up", Verdict::Fail,
                       format("cannot write the address byte 0x%02x: ", wake_up_address) + write_error_());
            return;
        }
        // The echo of the address byte (or the break's zero bytes) first,
        // then the six bytes of the ID response.
        std::uint8_t id[id_response_length] = {};
        std::size_t got = 0;
        std::uint8_t b;
        // The long time-out covers the wait for the first ID byte; skipped bytes leave it in
        // force, and only a stored byte shortens it to 500 ms.
        port.set_read_timeout(3000);
        while (got < id_response_length && port.read_bytes(&b, 1) == 1) {
            // Skipping stops once a byte is stored. From 00 00 55 00 the two leading zeros are
            // dropped, 55 becomes id[0] and the last 00 is kept as id[1].
            if (got == 0 && (b == wake_up_address || b == 0x00))
                continue;
            id[got++] = b;
            port.set_read_timeout(500);
        }
        // Length is tested before the sync byte, so id[0] is judged only in a complete response.
        if (got < id_response_length)
            table_.row("wake-up", Verdict::Fail,
                       got ? format("a short ID response after 0x%02x at %u baud: %u of %u bytes (", wake_up_address, wake_up_baud,
                                    static_cast<unsigned>(got), static_cast<unsigned>(id_response_length)) +
                                 hex_bytes(id, got) + ")"
                           : format("no ID response after 0x%02x at %u baud", wake_up_address, wake_up_baud));
        else if (id[0] != sync_byte)
            table_.row("wake-up", Verdict::Warn,
                       "ID response " + hex_bytes(id, id_response_length) +
                           format(": not a 20V ECU's? expected sync byte 0x55, actual 0x%02x", id[0]));
        else
            table_.row("wake-up", Verdict::Ok, "ID response " + hex_bytes(id, id_response_length) + ": looks like a 20V ECU");
        // A short response counts as silence here, even though its row lists the bytes that came.
        // A full one with another sync byte still counts as an answer.
        if (got < id_response_length)
            ecu_silent();
        else
            table_.outcome = table_.title() + ": the cable answers; the ECU sent its ID response";
    }

    void probe_20v_na_row(LinePort& port)
    {
        port.set_baud(link_baud);
        port.raise_dtr();
        port.purge_receive();
        if (!port.write_byte(na_probe_byte)) {
            table_.row("probe", Verdict::Fail, format("cannot write the probe byte 0x%02x: ", na_probe_byte) + write_error_());
            // The outcome stays empty when the write fails, since nothing was learnt about the
            // ECU.
            return;
        }
        std::uint8_t answer[7];
        port.set_read_timeout(2500);
        std::size_t got = port.read_bytes(answer, sizeof answer);
        // Testing got first keeps answer[0] from being read when nothing arrived. An echo alone
        // gives got 1 and skip 1, which is no answer; an echo and two bytes give 3 and 1, so two
        // bytes are shown.
        std::size_t skip = got > 0 && answer[0] == na_probe_byte ? 1 : 0; // the echo
        if (got <= skip) {
            table_.row("probe", Verdict::Fail, format("no answer to the probe byte 0x%02x at %u baud", na_probe_byte, link_baud));
            ecu_silent();
        } else {
            table_.row("probe", Verdict::Ok,
                       format("the probe byte 0x%02x is answered: ", na_probe_byte) + hex_bytes(answer + skip, got - skip));
            table_.outcome = table_.title() + ": the cable answers; the ECU answered the probe";
        }
    }

    Table& table_;
    bool is_16v_;
    bool is_20v_;
    std::string (*write_error_)();
};

} // namespace

void every_port_footer(std::FILE* out, bool json, unsigned engine)
{
    // Silent with JSON, so that this plain sentence does not mix with the objects printed. An
    // engine of 0 means none was named.
    if (!json && !engine)
        std::fprintf(out, "The active checks (echo, live poll, wake-up) run on a port named with --port, or on every "
                          "port with --engine.\n");
}

void active_rows(Table& table, const Engine* engine, LinePort& port, std::string (*write_error)())
{
    ActiveChecks checks(table, engine, write_error);
    // Set before the first write, so that Table::end does not claim that nothing was asked.
    table.line_tried = true;
    port.set_baud(dialogue_baud);
    bool echoes = checks.echo_row(port);
    // Without an engine only the echo is tested, and the outcome stays empty.
    if (!engine)
        return;
    // Live data is tested first, so an engine that has both it and a block link gets the poll. The
    // probe is the fallback for an engine with neither.
    if (engine->live_data)
        checks.poll_row(port, echoes);
    else if (engine->block_link)
        checks.wake_up_20v_row(port);
    else
        checks.probe_20v_na_row(port);
}

nlohmann::ordered_json held_port_check(Table& table, const Engine* engine, LinePort& port,
                                       const std::function<bool(std::intptr_t device)>& passive,
                                       std::string (*write_error)())
{
    // The loan also carries the rate and time-out to restore, so it is taken before any check
    // changes them.
    LineLoan loan = port.lend();
    if (loan.device == -1) {
        table.row("open", Verdict::Fail, "held by this program, but the adapter is lost: is it plugged in?");
        table.outcome = "no line to check on " + table.title() + ": the adapter is lost";
    } else {
        // An unusable device skips the active rows but not the restoring below, as the passive
        // rows may already have changed the rate.
        if (passive(loan.device))
            active_rows(table, engine, port, write_error);
        // The passive rows set rates on the device behind the port's back,
        // the active ones through it: the line goes back as the core had it,
        // with nothing of the check's left to read.
        port.set_baud(loan.baud);
        port.set_read_timeout(loan.read_timeout_ms);
        port.purge_receive();
    }
    // The table must have been made with json set: otherwise the rows array is empty although the
    // counts are right.
    nlohmann::ordered_json answer = table.json();
    // An empty outcome becomes JSON null, so a reader can tell "no finding" from a text.
    answer["outcome"] = table.outcome.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(table.outcome);
    return answer;
}

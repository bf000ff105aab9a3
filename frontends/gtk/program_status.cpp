/*
 * Composes the status line from the line's own text, the engine choice and the state of the log.
 * StatusFileSync::open keeps the reason for a failed open, which ProgramStatus::text reads on
 * later calls. Between calls, text remembers whether the values are stale and when they were last
 * live.
 */
#include "program_status.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "app/engine_variant.h"
#include "command_line.h"
#include "datalog/csv_log.h"

namespace {

std::string clock_now()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[16] = "";
    if (localtime_r(&now, &local))
        std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

} // namespace

std::FILE* StatusFileSync::open(const char* name)
{
    // Cleared so that an error left by an earlier call is not reported; if it stays zero, the
    // general wording is used.
    errno = 0;
    // A log another program writes is refused in its own words.
    std::string refusal;
    refused = [&refusal](const std::string& why) { refusal = why; };
    std::FILE* file = PosixFileSync::open(name);
    // The callback refers to the local string, so it must not outlive this call.
    refused = nullptr;
    if (file)
        open_failure_.clear();
    else if (!refusal.empty())
        open_failure_ = refusal;
    else
        open_failure_ = "cannot log to " + absolute_path(name) + ": " +
                        (errno ? std::strerror(errno) : "the file cannot be opened");
    return file;
}

std::string ProgramStatus::text(const std::string& line_text, bool line_lost, const StatusFileSync& file_sync)
{
    // Live until the loss; stale from then until the line counts replies
    // again (its text names them, "answering N of 15").
    if (line_lost)
        stale_ = true;
    else if (stale_ && line_text.rfind("answering", 0) == 0 && line_text.rfind("answering 0 ", 0) != 0)
        stale_ = false;
    // Renewed on each live call, so after a loss it keeps the time of the last call before it.
    if (!stale_)
        live_until_ = clock_now();

    std::string own;
    if (engine_variant == EngineVariant::None)
        own = "choose the engine (Engine menu)";
    else if (logging_on)
        own = "logging to " + absolute_path(log_file_name) + ", " + std::to_string(log_rows_written) + " rows";
    else if (!file_sync.open_failure().empty())
        own = file_sync.open_failure();
    if (stale_ && engine_variant != EngineVariant::None)
        own = "not live: the values are from " + live_until_ + (own.empty() ? "" : "; " + own);
    if (line_text.empty())
        return own;
    return own.empty() ? line_text : line_text + "; " + own;
}

// The log reader on any bytes: it takes files from anywhere (the plot, the
// simulator's replay), so whatever comes in, it either reads rows or says
// in one line what is wrong, and never reads past its input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "datalog/log_reader.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "log reader fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the input's size, so reading past it is caught.
    std::string text(reinterpret_cast<const char*>(data), size);
    EngineLog log;
    std::string error;
    bool ok = parse_engine_log(std::string_view(text), "fuzz.csv", log, error);
    if (ok) {
        if (log.rows.empty())
            fail("a log read without rows");
        for (std::size_t i = 1; i < log.rows.size(); ++i)
            if (log.rows[i].time_s < log.rows[i - 1].time_s)
                fail("time goes back");
    } else {
        if (error.empty() || error.find('\n') != std::string::npos)
            fail("the error is not one line");
        if (error.compare(0, 8, "fuzz.csv") != 0)
            fail("the error does not name the file");
    }
    for (const std::string& w : log.warnings)
        if (w.find('\n') != std::string::npos)
            fail("a warning is not one line");
    return 0;
}

/*
 * Puts a transcript writer between the program and its line devices. Calls run start, devices,
 * finish; if no transcript was started, devices() hands back `inner` and finish() succeeds.
 */
#include "transcript_option.h"

#include <cstdio>

bool TranscriptOption::start(const std::string& path, std::string& error)
{
    if (path.empty())
        return true;
    // Replaced when it is a regular file: a transcript is made to be sent
    // and made again.
    if (!file_.claim(path, true, error))
        return false;
    std::FILE* file = file_.open(path.c_str());
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    path_ = path;
    writer_ = std::make_unique<TranscriptWriter>(file, file_);
    return true;
}

LineDevices& TranscriptOption::devices(LineDevices& inner)
{
    if (!writer_)
        return inner;
    // A second call destroys the earlier wrapper, so references to that one die.
    devices_ = std::make_unique<TranscriptDevices>(inner, *writer_);
    return *devices_;
}

bool TranscriptOption::finish()
{
    if (!writer_)
        return true;
    // The wrapper was built on the writer, so it goes first; the reference devices() gave ends
    // here.
    devices_.reset();
    writer_->finish();
    long lost = writer_->lines_lost();
    writer_.reset();
    if (lost == 0)
        return true;
    std::fprintf(stderr, "dashvane-cli: the transcript %s lacks its last %ld lines, which could not be written: %s\n",
                 path_.c_str(), lost, file_.write_error().c_str());
    return false;
}

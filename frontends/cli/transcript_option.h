// --transcript FILE: the line's events into FILE, for the commands that
// run the window. The file is claimed before the port opens, as the log
// is (only a regular file is written over).
#pragma once

#include <memory>
#include <string>

#include "kept_log.h"
#include "transcript.h"

class TranscriptOption {
public:
    // Nothing with an empty `path`. False with a one-line reason.
    bool start(const std::string& path, std::string& error);
    // `inner`, behind the transcript once started.
    LineDevices& devices(LineDevices& inner);
    // Writes the rest and closes the file; says on stderr what could not
    // be written. False then.
    bool finish();

private:
    std::string path_;
    KeptLogSync file_;
    std::unique_ptr<TranscriptWriter> writer_;
    std::unique_ptr<TranscriptDevices> devices_;
};

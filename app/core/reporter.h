#pragma once

#include "core/artifact.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace velaron {

// What a step of the run may tell the outside: the session log, the status line with the overall progress, and
// the progress of the file being transferred. The session implements it; tests record it.
class Reporter {
public:
    virtual ~Reporter() = default;

    // One line of the session log.
    virtual void log(const std::string& line) = 0;
    // A status: logged, shown with the scramble effect, and the overall progress set to `progress`.
    virtual void status(const std::string& text, double progress) = 0;
    // The overall progress last given to status().
    virtual double progress() const = 0;
    // Progress of the file being transferred, from 0 to 1.
    virtual void fileProgress(double value) = 0;
    // Bytes of the file being transferred that have arrived, of `total`; given with every chunk, before
    // fileProgress.
    virtual void fileBytes(std::int64_t /*received*/, std::int64_t /*total*/) {}
    // Body bytes that arrived for a download; counted for the run's report.
    virtual void downloaded(std::size_t /*bytes*/) {}
    // `component` was built from a patch against the installed content; named in the run's report.
    virtual void patched(Component /*component*/) {}
    // The log so far reaches its file: before a wait that may be the process's last.
    virtual void flush() {}
};

} // namespace velaron

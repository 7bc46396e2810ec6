#pragma once

#include "core/reporter.h"
#include "core/state/failed_release.h"

#include <filesystem>

namespace velaron {

// The mark of an installation on trial around one run: written before a new release is installed, removed once
// its signer is judged. A mark that cannot be written or removed is only logged.
class TrialMark {
public:
    TrialMark(std::filesystem::path workDir, Reporter& reporter);
    void begin(const ReleaseDigests& release);
    void end();

private:
    std::filesystem::path workDir_;
    Reporter& reporter_;
};

} // namespace velaron

#pragma once

#include "core/reporter.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velaron {

// A file installed.json names: where it is and the SHA-256 it was installed with.
struct RecordedFile {
    std::filesystem::path path;
    std::string sha256;
};

// At the start, under the lock: settles the files a swap set aside beside each recorded file. When the file there
// is not the recorded one and an aside is, the swap outran its record and the aside goes back; every other aside
// goes (the record named the successor before the aside was removed). Never throws.
void settleAsideFiles(const std::vector<RecordedFile>& recorded, Reporter& reporter);

} // namespace velaron

/*
 * Hashes a file against its recorded digest, and offers a cheaper test that a regular file is
 * there and has content.
 */
#include "core/state/file_integrity.h"

#include "core/digest.h"

namespace velaron {

FileIntegrity checkFileIntegrity(const std::filesystem::path& file, const std::string& recordedSha256) {
    FileIntegrity result;
    result.digest = sha256File(file);
    // An exact text comparison: the recorded digest must be in lower case, as InstalledApp and
    // InstalledDriver parsing leaves it.
    result.matches = result.digest == recordedSha256;
    return result;
}

bool presentAndNotEmpty(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size > 0;
}

} // namespace velaron

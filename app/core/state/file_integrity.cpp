#include "core/state/file_integrity.h"

#include "core/digest.h"

namespace velaron {

FileIntegrity checkFileIntegrity(const std::filesystem::path& file, const std::string& recordedSha256) {
    FileIntegrity result;
    result.digest = sha256File(file);
    result.matches = result.digest == recordedSha256;
    return result;
}

} // namespace velaron

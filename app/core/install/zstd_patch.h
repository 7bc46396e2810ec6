#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace velaron {

// A patch that cannot be applied; the message is a short Turkish reason for the log.
class PatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest window a patch frame may ask for (2^29 bytes = 512 MiB): a frame that needs more is refused
// before any memory is taken for it.
inline constexpr int kPatchWindowLogMax = 29;

// Decodes the zstd frame in `patch` with the content of `base` as its prefix (zstd's patch mode) and writes the
// result to `output`, which is created (0600) or emptied. The base is mapped, not read into memory; the result is
// written as it is decoded and stops at `maxOutput` bytes. Throws PatchError when the patch is corrupt,
// truncated, not one frame, asks for a window above the limit or gives more than `maxOutput` bytes, and when a
// file cannot be read or written.
void applyZstdPatch(const std::filesystem::path& base, const std::filesystem::path& patch,
                    const std::filesystem::path& output,
                    std::uint64_t maxOutput = std::numeric_limits<std::uint64_t>::max());

// Receives the decoded result piece by piece; throws to stop the decoding.
using PatchOutput = std::function<void(const char* data, std::size_t size)>;

// The same, handing the result to `output` as it is decoded.
void applyZstdPatch(const std::filesystem::path& base, const std::filesystem::path& patch, const PatchOutput& output);

} // namespace velaron

#pragma once

#include "core/component.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velaron {

// A patch that turns the installed content whose digest is `from` into the component: a zstd frame made with
// that content as its prefix.
struct PatchArtifact {
    std::string from; // SHA-256 of the installed file, or the runtime tree's seal
    std::string url;
    std::int64_t size = 0;
    std::string sha256; // of the patch file itself
};

// One downloadable file of a release. Immutable once read.
struct ReleaseArtifact {
    Component component;
    std::optional<std::string> id;
    std::string url;
    std::int64_t size = 0;
    std::string sha256;                 // 64 lower-case hex digits
    std::vector<PatchArtifact> patches; // in document order; none when the release offers none
};

} // namespace velaron

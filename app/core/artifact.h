#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velaron {

enum class Component { Runtime, App, Driver };

// "Velaron çalışma ortamı", "İmza uygulaması", "Kart sürücüsü".
std::string displayName(Component component);

// One downloadable file of a release. Immutable once read.
struct ReleaseArtifact {
    Component component;
    std::optional<std::string> id;
    std::string url;
    std::int64_t size = 0;
    std::string sha256; // 64 lower-case hex digits
};

} // namespace velaron

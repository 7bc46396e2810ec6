/*
 * Gives each component its Turkish display name; a value outside the enum yields an empty string.
 */
#include "core/artifact.h"

namespace velaron {

std::string displayName(Component component) {
    switch (component) {
    case Component::Runtime:
        return "Velaron çalışma ortamı";
    case Component::App:
        return "İmza uygulaması";
    case Component::Driver:
        return "Kart sürücüsü";
    }
    return {};
}

} // namespace velaron

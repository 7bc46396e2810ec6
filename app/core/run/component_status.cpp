/*
 * Builds the line shown once a component is in place, naming the application by its file and other
 * components by display name.
 */
#include "core/run/component_status.h"

namespace velaron {

std::string placedStatus(const ComponentKind& kind, const std::string& file, bool installed) {
    if (kind.component == Component::App)
        return installed ? "↓ " + file + " güncellendi." : "✓ " + file + " güncel.";
    return std::string(installed ? "↓ " : "✓ ") + kind.displayName + (installed ? " kuruldu." : " güncel.");
}

} // namespace velaron

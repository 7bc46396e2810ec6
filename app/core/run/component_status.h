#pragma once

#include "core/component.h"

#include <string>

namespace velaron {

// The status once a component is in place: "↓ Kart sürücüsü kuruldu." when this run installed it, "✓ Kart
// sürücüsü güncel." when it was kept. The jar is named by its file ("↓ signer.jar güncellendi.").
std::string placedStatus(const ComponentKind& kind, const std::string& file, bool installed);

} // namespace velaron

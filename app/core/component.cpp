#include "core/component.h"

#include <algorithm>

namespace velaron {

namespace {

constexpr bool everyKindHasARow() {
    for (const Component component : {Component::Runtime, Component::App, Component::Driver}) {
        int rows = 0;
        for (const ComponentKind& kind : kComponents)
            rows += kind.component == component ? 1 : 0;
        if (rows != 1)
            return false;
    }
    return true;
}
static_assert(everyKindHasARow());

} // namespace

std::vector<const ComponentKind*> installOrder() {
    std::vector<const ComponentKind*> kinds;
    for (const ComponentKind& kind : kComponents)
        kinds.push_back(&kind);
    std::ranges::sort(kinds, {}, &ComponentKind::progressFrom);
    return kinds;
}

const ComponentKind& kindOf(Component component) {
    for (const ComponentKind& kind : kComponents)
        if (kind.component == component)
            return kind;
    return kComponents.front(); // unreachable: every enumerator has its row
}

} // namespace velaron

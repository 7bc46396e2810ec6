#include "core/component.h"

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

const ComponentKind& kindOf(Component component) {
    for (const ComponentKind& kind : kComponents)
        if (kind.component == component)
            return kind;
    return kComponents.front(); // unreachable: every enumerator has its row
}

} // namespace velaron

#pragma once

#include <array>
#include <string>
#include <vector>

namespace velaron {

enum class Component { Runtime, App, Driver };

// What a component's failed installation costs the run.
enum class FailurePolicy {
    FailsRun,  // the run stops and nothing new starts
    Tolerated, // logged and left out; the application starts without it
};

// Everything the run, the records and the release generator know of one kind of component.
struct ComponentKind {
    Component component;
    const char* key;         // in version.json, installed.json, the failed-release record, the journal and the tools
    const char* displayName; // as the window and the log name it
    const char* proofName;   // as the installation proof's reasons name it
    bool required;           // every release carries it
    FailurePolicy onFailure;
    double progressFrom; // the overall progress while it installs...
    double progressTo;   // ...and once it is in place
};

// In the order the records and the release list them.
inline constexpr std::array<ComponentKind, 3> kComponents{{
    {Component::App, "app", "İmza uygulaması", "jar", true, FailurePolicy::FailsRun, 0.62, 0.85},
    {Component::Runtime, "runtime", "Velaron çalışma ortamı", "runtime", true, FailurePolicy::FailsRun, 0.12, 0.6},
    {Component::Driver, "driver", "Kart sürücüsü", "kart sürücüsü", false, FailurePolicy::Tolerated, 0.86, 0.9},
}};

const ComponentKind& kindOf(Component component);

// The kinds in the order a run puts them in place: by their progress span.
std::vector<const ComponentKind*> installOrder();

inline const char* componentKey(Component component) {
    return kindOf(component).key;
}

// "Velaron çalışma ortamı", "İmza uygulaması", "Kart sürücüsü".
inline std::string displayName(Component component) {
    return kindOf(component).displayName;
}

} // namespace velaron

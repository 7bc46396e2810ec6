#pragma once

#include <array>
#include <chrono>

namespace velaron {

// The run's waits and limits. The defaults are the product's; tests shorten them.
struct TransferTimings {
    std::chrono::milliseconds manifestRequest{10'000}; // one whole version.json request
    std::chrono::milliseconds responseHead{30'000};    // a component's response head
    std::chrono::milliseconds stallWatchdog{60'000};   // no body bytes for this long stops a download
    std::chrono::milliseconds finalWaitUpdate{2'000};  // after a completed update, before exit 0
    std::chrono::milliseconds finalWaitOffline{3'000}; // after an offline start, before exit 0
    // Before each resumption of a broken download; their number is the most resumptions per artifact.
    std::array<std::chrono::milliseconds, 3> resumeWaits{
        std::chrono::milliseconds(1'000), std::chrono::milliseconds(2'000), std::chrono::milliseconds(4'000)};
};

} // namespace velaron

#pragma once

#include <chrono>

namespace velaron {

// The run's waits and limits. The defaults are the product's; tests shorten them.
struct TransferTimings {
    std::chrono::milliseconds manifestRequest{10'000}; // one whole version.json request
    std::chrono::milliseconds responseHead{30'000};    // a component's response head
    std::chrono::milliseconds stallWatchdog{60'000};   // no body bytes for this long stops a download
    std::chrono::milliseconds finalWaitUpdate{2'000};  // after a completed update, before exit 0
    std::chrono::milliseconds finalWaitOffline{3'000}; // after an offline start, before exit 0
};

} // namespace velaron

#include "core/timings.h"

#include <gtest/gtest.h>

namespace velaron {
namespace {

using namespace std::chrono_literals;

// The product's waits and limits, as configured: tests shorten them, the product never does.
TEST(TransferTimings, TheProductsLimits) {
    const TransferTimings product;
    const struct {
        const char* name;
        std::chrono::milliseconds configured;
        std::chrono::milliseconds expected;
    } cases[] = {
        {"a whole version.json request", product.manifestRequest, 10s},
        {"a component's response head", product.responseHead, 30s},
        {"no body bytes: the stall watchdog", product.stallWatchdog, 60s},
        {"after a completed update, before exit 0", product.finalWaitUpdate, 2s},
        {"after an offline start, before exit 0", product.finalWaitOffline, 3s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.configured, c.expected) << c.name;
}

} // namespace
} // namespace velaron

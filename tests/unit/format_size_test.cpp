/*
 * Pins the text formatSize gives for byte counts around its unit boundaries: whole bytes below
 * 1024, one decimal in KB, two in MB. No larger unit follows, so INT64_MAX, just under 2^63,
 * divided by 2^20 gives 2^43 = 8796093022208.00 MB.
 */
#include "core/format_size.h"

#include <gtest/gtest.h>

using velaron::formatSize;

TEST(FormatSize, UnitsAndRounding) {
    struct {
        std::int64_t bytes;
        const char* expected;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1075, "1.0 KB"}, // 1.0498...
        {1076, "1.1 KB"}, // 1.0507...
        {1536, "1.5 KB"},
        {1280, "1.3 KB"},       // exactly 1.25: the half goes up
        {1179648, "1.13 MB"},   // exactly 1.125
        {1048575, "1024.0 KB"}, // rounds up but stays in KB
        {1048576, "1.00 MB"},
        {1048576 + 5242, "1.00 MB"}, // 1.004998...
        {1048576 + 5243, "1.01 MB"}, // 1.0050001...
        {18 * 1048576 + 524288, "18.50 MB"},
        {2147483648LL, "2048.00 MB"},
        {INT64_MAX, "8796093022208.00 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatSize(c.bytes), c.expected) << c.bytes;
}

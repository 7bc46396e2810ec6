/*
 * Turns the optional rollout value of a platform into a percentage, with a separate range check
 * for each way the JSON library stores integers.
 */
#include "core/release/rollout.h"

#include "core/errors.h"
#include "core/release/manifest.h"

#include <cstdint>

namespace velaron {

int readRollout(const Json& platform, const std::string& path) {
    const auto it = platform.find("rollout");
    if (it == platform.end() || it->is_null())
        return kFullRollout;
    const std::string field = path + ".rollout alanı 0 ile 100 arasında bir tam sayı olmalı (bulunan: ";
    // Must precede the is_number_integer() test, which is also true for unsigned values:
    // 18446744073709551615 read as int64 would be reported as -1.
    if (it->is_number_unsigned()) { // read from text, a non-negative number is unsigned
        const auto value = it->get<std::uint64_t>();
        // Compared before narrowing, since 4294967297 cast to int could pass as 1.
        if (value <= static_cast<std::uint64_t>(kFullRollout))
            return static_cast<int>(value);
        throw ManifestFormatException(field + std::to_string(value) + ").");
    }
    if (it->is_number_integer()) { // built in memory (the release tool) or negative
        const auto value = it->get<std::int64_t>();
        if (value >= 0 && value <= kFullRollout)
            return static_cast<int>(value);
        throw ManifestFormatException(field + std::to_string(value) + ").");
    }
    // Strings, booleans and fractions end here, and so does 50.0.
    throw ManifestFormatException(field + turkishTypeName(*it) + ").");
}

} // namespace velaron

#pragma once

#include "core/release/address_list.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velaron {

using UtcTime = std::chrono::sys_seconds;

// Exactly "YYYY-MM-DDTHH:MM:SSZ" (RFC 3339, UTC, whole seconds) with a real calendar date; anything else
// (offsets, fractions, lower-case letters, blanks, leap seconds) is none.
std::optional<UtcTime> parseRfc3339Utc(std::string_view text);
std::string formatRfc3339Utc(UtcTime time);

// How far a signed document's times may reach: "published" at most a day ahead of this computer's clock (a
// signing machine whose clock runs ahead holds clients back by that much at most), "expires" at most 366 days
// after "published".
inline constexpr std::chrono::hours kMaxPublishedAhead{24};
inline constexpr std::chrono::days kMaxValidity{366};

// Checks a signed document's times and returns its "published" time. `published` and `expires` are the
// texts as read from version.json (none when absent). Refuses a missing or malformed "published" or
// "expires", a "published" too far ahead of `now`, an "expires" not after "published" or too long after it, a
// passed "expires" (freeze) and a "published" older than `newestAccepted` (rollback); throws UpdaterException
// whose reason names both times.
UtcTime checkFreshness(const std::optional<std::string>& published, const std::optional<std::string>& expires,
                       std::optional<UtcTime> newestAccepted, UtcTime now);

// The record of the newest "published" time this work directory has accepted.
std::filesystem::path acceptedReleasePath(const std::filesystem::path& workDir);

// None when there is no record; a record that cannot be read or understood also counts as none and is
// reported through `log`. Never throws.
std::optional<UtcTime> readNewestAccepted(const std::filesystem::path& workDir, const LogFunction& log);

// The record as the rollback check may use it: one further ahead of `now` than any accepted document may be
// (written before that rule, or the clock was set back since) would refuse every genuine release until that
// time, so it is ignored with a log line.
std::optional<UtcTime> plausibleNewestAccepted(std::optional<UtcTime> record, UtcTime now, const LogFunction& log);

// Stores `published` through a ".part" temporary renamed over the record, so a reader sees the old record
// or the new one. Throws std::filesystem::filesystem_error when that fails.
void recordNewestAccepted(const std::filesystem::path& workDir, UtcTime published);

} // namespace velaron

/*
 * Judges whether a signed document's publication and expiry times are acceptable at this moment,
 * and keeps the newest accepted publication time as one line of text in the work directory. That
 * record passes two filters before it is compared: readNewestAccepted turns an unreadable one into
 * none, and plausibleNewestAccepted drops one that lies too far ahead. checkFreshness only returns
 * the publication time; storing it is a separate call to recordNewestAccepted. The record is
 * written by formatRfc3339Utc and read back by parseRfc3339Utc, so the two must keep the same
 * format.
 */
#include "core/release/release_freshness.h"

#include "core/durable.h"
#include "core/errors.h"
#include "core/own_files.h"
#include "core/text.h"

#include <cstdio>

namespace velaron {

namespace {

constexpr std::string_view kRecordName = kAcceptedReleaseName;
// A record is 20 characters and a line feed, so this leaves ample room while bounding the read.
constexpr std::size_t kMaxRecordBytes = 256;
constexpr const char* kExample = "2026-12-15T09:00:00Z";

// Does no bounds check: the caller must know that `at + count` lies within `text`, which
// parseRfc3339Utc ensures by testing the length first. Signs and blanks fail like any other
// non-digit, and `value` is then left half built.
bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// `text` must hold a value, because it is dereferenced unchecked; checkFreshness throws for a
// missing field before it calls this.
UtcTime readTime(const std::optional<std::string>& text, const char* key) {
    const auto time = parseRfc3339Utc(*text);
    if (!time)
        throw UpdaterException(std::string("version.json \"") + key +
                               "\" alanı RFC 3339 UTC zamanı değil (bulunan: \"" + *text + "\"; örnek: " + kExample +
                               ")");
    return *time;
}

} // namespace

std::optional<UtcTime> parseRfc3339Utc(std::string_view text) {
    // 0123456789012345678 9
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!digitsAt(text, 0, 4, year) || !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day) ||
        !digitsAt(text, 11, 2, hour) || !digitsAt(text, 14, 2, minute) || !digitsAt(text, 17, 2, second))
        return std::nullopt;
    // Only upper limits are needed, as digitsAt cannot give a negative number. A second of 60 is
    // refused here.
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Catches what the digit tests let through: month 00 or 13, 31 April, or 29 February outside a
    // leap year (2026-02-29 fails, 2028-02-29 passes).
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
}

std::string formatRfc3339Utc(UtcTime time) {
    // Rounds down rather than towards zero, so the clock part stays non-negative before 1970 too:
    // one second before the epoch gives 1969-12-31 and 23:59:59.
    const auto days = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(days);
    const std::chrono::hh_mm_ss clock(time - days);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

UtcTime checkFreshness(const std::optional<std::string>& published, const std::optional<std::string>& expires,
                       std::optional<UtcTime> newestAccepted, UtcTime now) {
    if (!published)
        throw UpdaterException("version.json \"published\" alanı eksik; imzalı sürümde yayın zamanı zorunludur");
    const auto publishedTime = readTime(published, "published");
    // Without an end, an old signed document could be replayed for ever.
    if (!expires)
        throw UpdaterException("version.json \"expires\" alanı eksik; imzalı sürümde geçerlilik sonu zorunludur");
    const auto expiresTime = readTime(expires, "expires");
    // A time far ahead would become the rollback record and shut every genuine release out until then.
    if (publishedTime > now + kMaxPublishedAhead)
        throw UpdaterException("version.json yayın zamanı ileride: yayın zamanı " + formatRfc3339Utc(publishedTime) +
                               ", şimdi " + formatRfc3339Utc(now) + " (en çok 24 saat ileri olabilir)");
    // Equal times are refused as well, since such a document would never have been valid.
    if (expiresTime <= publishedTime)
        throw UpdaterException("version.json geçerlilik sonu yayın zamanından sonra değil: yayın zamanı " +
                               formatRfc3339Utc(publishedTime) + ", geçerlilik sonu " + formatRfc3339Utc(expiresTime));
    // Exactly 366 days passes; one second more does not.
    if (expiresTime - publishedTime > kMaxValidity)
        throw UpdaterException("version.json geçerlilik süresi 366 günden uzun: yayın zamanı " +
                               formatRfc3339Utc(publishedTime) + ", geçerlilik sonu " + formatRfc3339Utc(expiresTime));
    // The expiry instant itself already counts as expired.
    if (now >= expiresTime)
        throw UpdaterException("version.json süresi dolmuş: geçerlilik sonu " + formatRfc3339Utc(expiresTime) +
                               ", şimdi " + formatRfc3339Utc(now));
    // An equal time passes, so the document that set the record can be accepted again on a later
    // run.
    if (newestAccepted && publishedTime < *newestAccepted)
        throw UpdaterException("version.json daha önce kabul edilenden eski: yayın zamanı " +
                               formatRfc3339Utc(publishedTime) + ", kabul edilen en yeni " +
                               formatRfc3339Utc(*newestAccepted));
    return publishedTime;
}

std::filesystem::path acceptedReleasePath(const std::filesystem::path& workDir) {
    return workDir / kRecordName;
}

std::optional<UtcTime> readNewestAccepted(const std::filesystem::path& workDir, const LogFunction& log) {
    const auto path = acceptedReleasePath(workDir);
    try {
        std::error_code ec;
        // The link itself is examined, not its target, so a dangling link counts as a record and
        // goes on to the read instead of passing as absent.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
            return std::nullopt;
        const auto text = readLocalFile(path, kMaxRecordBytes);
        // The trim is required: the stored line ends in a line feed, and the parser accepts
        // exactly 20 characters.
        if (const auto time = parseRfc3339Utc(trim(text)))
            return time;
        log(std::string(kRecordName) + " anlaşılamadı; daha önce kabul edilen sürüm zamanı yok sayılıyor.");
    } catch (...) {
        log(std::string(kRecordName) + " okunamadı (" + errorText(std::current_exception()) +
            "); daha önce kabul edilen sürüm zamanı yok sayılıyor.");
    }
    return std::nullopt;
}

std::optional<UtcTime> plausibleNewestAccepted(std::optional<UtcTime> record, UtcTime now, const LogFunction& log) {
    // Uses the same allowance as checkFreshness, so a time accepted at the very limit stays
    // usable. With `now` at 2026-12-15T09:00:00Z, a record of 2026-12-16T09:00:00Z is kept and one
    // of 09:00:01 that day is dropped.
    if (!record || *record <= now + kMaxPublishedAhead)
        return record;
    log(std::string(kRecordName) + " ileri bir zaman gösteriyor (" + formatRfc3339Utc(*record) + ", şimdi " +
        formatRfc3339Utc(now) + "); yok sayılıyor.");
    return std::nullopt;
}

// Replaces the record without comparing it to the old value, so keeping it from moving backwards
// rests on passing a time that checkFreshness returned. The temporary lies in the same folder as
// the record, which keeps the rename within one file system.
void recordNewestAccepted(const std::filesystem::path& workDir, UtcTime published) {
    replaceFileDurably(acceptedReleasePath(workDir),
                       workDir / (std::string(kRecordName) + "." + uniqueTempSuffix() + ".part"),
                       formatRfc3339Utc(published) + "\n");
}

} // namespace velaron

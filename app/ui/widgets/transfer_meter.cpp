/*
 * Turns a stream of received-byte counts into one line with the bytes, the rate and the time left.
 * sample() queues a count, lets old ones go and calls show(), which limits how often compose()
 * builds a new line; tick() sends the last count down the same path. The bool results tell the
 * caller whether the text has to be drawn again.
 */
#include "ui/widgets/transfer_meter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velaron {

namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * 1024;
const QString kSeparator = QStringLiteral(" · ");

// The unit the size formatting of the log takes for `bytes`.
std::int64_t unitFor(std::int64_t bytes) {
    return bytes < kKiB ? 1 : bytes < kMiB ? kKiB : kMiB;
}

QString unitName(std::int64_t unit) {
    return unit == 1 ? QStringLiteral("B") : unit == kKiB ? QStringLiteral("KB") : QStringLiteral("MB");
}

// bytes / unit with one decimal, halves rounded up in integers as the log's sizes are; whole bytes as they are.
QString inUnit(std::int64_t bytes, std::int64_t unit) {
    if (unit == 1)
        return QString::number(bytes);
    // Whole units and remainder are scaled apart, so the full byte count is not multiplied by ten.
    // For 2047 bytes in KB: 10 + (10230 + 512) / 1024 = 20 tenths, a carry to 2.0.
    const std::int64_t tenths = (bytes / unit) * 10 + ((bytes % unit) * 10 + unit / 2) / unit;
    return QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10);
}

} // namespace

QString TransferMeter::bytesOf(std::int64_t received, std::int64_t total) {
    // The total picks the unit for both figures, so it stays the same while the received part
    // grows.
    const std::int64_t unit = unitFor(total);
    return inUnit(received, unit) + QStringLiteral(" / ") + inUnit(total, unit) + QLatin1Char(' ') + unitName(unit);
}

QString TransferMeter::rate(double bytesPerSecond) {
    const auto bytes = static_cast<std::int64_t>(std::llround(std::max(0.0, bytesPerSecond)));
    const std::int64_t unit = unitFor(bytes);
    return inUnit(bytes, unit) + QLatin1Char(' ') + unitName(unit) + QStringLiteral("/s");
}

QString TransferMeter::timeLeft(double seconds) {
    // Rounded up and at least one second, so a zero is not shown; 59.2 becomes 60 and reads as one
    // minute.
    const auto whole = static_cast<std::int64_t>(std::ceil(std::max(1.0, seconds)));
    if (whole < 60)
        return QString::number(whole) + QStringLiteral(" sn kaldı");
    const std::int64_t minutes = whole / 60;
    const std::int64_t rest = whole % 60;
    if (minutes < 10 && rest > 0)
        return QString::number(minutes) + QStringLiteral(" dk ") + QString::number(rest) + QStringLiteral(" sn kaldı");
    // Whole minutes below ten come through unchanged; from ten minutes up the nearest minute is
    // taken: 629 gives 10, 630 gives 11.
    return QString::number((whole + 30) / 60) + QStringLiteral(" dk kaldı");
}

bool TransferMeter::sample(Clock::time_point now, std::int64_t received, std::int64_t total) {
    if (total <= 0 || received >= total || received < 0)
        return clear();
    // Another file, or the same one started again: its figures begin anew.
    const bool fresh = samples_.empty() || total != total_ || received < samples_.back().received;
    if (fresh)
        samples_.clear();
    total_ = total;
    samples_.push_back({now, received});
    // The oldest sample kept is the last one at or before the window's start.
    while (samples_.size() > 2 && samples_[1].at <= now - kRateWindow)
        samples_.pop_front();
    return show(now, fresh);
}

bool TransferMeter::tick(Clock::time_point now) {
    if (samples_.empty() || now - samples_.back().at < kTextInterval)
        return false;
    // Equal bytes at a later time stretch the span, so the rate sinks, and reaches zero once the
    // window holds only repeats.
    return sample(now, samples_.back().received, total_);
}

bool TransferMeter::clear() {
    samples_.clear();
    total_ = 0;
    if (text_.isEmpty())
        return false;
    text_.clear();
    return true;
}

bool TransferMeter::show(Clock::time_point now, bool due) {
    if (!due && now - shownAt_ < kTextInterval)
        return false;
    shownAt_ = now;
    QString text = compose();
    if (text == text_)
        return false;
    text_ = std::move(text);
    return true;
}

QString TransferMeter::compose() const {
    const Sample& last = samples_.back();
    QString line = bytesOf(last.received, total_);
    const Sample& first = samples_.front();
    const auto span = last.at - first.at;
    // This also keeps the divisor below above zero: a fresh file has a single sample and a span of
    // zero.
    if (span < kFirstRateAfter)
        return line;
    const double perSecond =
        static_cast<double>(last.received - first.received) / std::chrono::duration<double>(span).count();
    line += kSeparator + rate(perSecond);
    // At a rate of zero there is no finite time to tell, so that part is left out.
    if (perSecond > 0)
        line += kSeparator + timeLeft(static_cast<double>(total_ - last.received) / perSecond);
    return line;
}

} // namespace velaron

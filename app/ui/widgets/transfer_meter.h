#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>

namespace velaron {

// The one clock the screen reads its times from; tests give their own.
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// The figures of a download as the line under the file bar shows them: "12.4 / 29.5 MB · 2.1 MB/s · 8 sn kaldı".
// The rate is taken over the last few seconds, so a slow start or a pause is soon forgotten, and the text
// changes at most four times a second. Empty while no download runs.
class TransferMeter {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr auto kRateWindow = std::chrono::seconds(3);
    // Until the samples span this long there is no rate to tell.
    static constexpr auto kFirstRateAfter = std::chrono::seconds(1);
    static constexpr auto kTextInterval = std::chrono::milliseconds(250);

    // `received` of `total` bytes at `now`. A finished file (received at or above total) ends the figures.
    // True when the text changed.
    bool sample(Clock::time_point now, std::int64_t received, std::int64_t total);
    // The same bytes again, later: a transfer that has stopped moving shows its rate falling.
    bool tick(Clock::time_point now);
    // No download any more. True when the text changed.
    bool clear();

    bool active() const { return !samples_.empty(); }
    const QString& text() const { return text_; }

    // The parts of the line.
    static QString bytesOf(std::int64_t received, std::int64_t total);
    static QString rate(double bytesPerSecond);
    static QString timeLeft(double seconds);

private:
    struct Sample {
        Clock::time_point at;
        std::int64_t received;
    };
    bool show(Clock::time_point now, bool due);
    QString compose() const;

    std::deque<Sample> samples_;
    std::int64_t total_ = 0;
    Clock::time_point shownAt_{};
    QString text_;
};

} // namespace velaron

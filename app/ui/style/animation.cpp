#include "ui/style/animation.h"

#include <QElapsedTimer>
#include <QPointF>

#include <algorithm>

namespace velaron {

QEasingCurve cubicBezier(qreal x1, qreal y1, qreal x2, qreal y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
    return curve;
}

namespace curves {
QEasingCurve easeOutCubic() {
    return cubicBezier(0.215, 0.61, 0.355, 1.0);
}
QEasingCurve easeOutBack() {
    return cubicBezier(0.175, 0.885, 0.32, 1.275);
}
QEasingCurve easeInOut() {
    return cubicBezier(0.42, 0.0, 0.58, 1.0);
}
} // namespace curves

namespace {

// The endless loops (pulse, glow, scan band, shimmer) advance at most about 30 times a second, all on the same
// frames: at the display's rate they would cost twice the repaints (half a core's tenth at 2x) for slow motion
// that looks the same. One-off animations (the entrance, fades) still take every frame.
class AmbientFrames {
public:
    static bool admit() {
        static QElapsedTimer clock;
        static qint64 admitted = -kIntervalMs;
        if (!clock.isValid())
            clock.start();
        const qint64 now = clock.elapsed();
        // Loops ticking in the same frame as one already admitted go along with it.
        if (now - admitted <= kSameFrameMs)
            return true;
        if (now - admitted < kIntervalMs)
            return false;
        admitted = now;
        return true;
    }

private:
    // Below two display frames at 60 Hz, so every other frame is taken.
    static constexpr qint64 kIntervalMs = 25;
    // Half a display frame: the loops of one frame go together even when the thread is preempted among them.
    static constexpr qint64 kSameFrameMs = 8;
};

} // namespace

// Qt's animation clock ticks with the frames; this one just reports its loop time to the controller.
class AnimationController::Clock : public QAbstractAnimation {
public:
    Clock(AnimationController& owner) : QAbstractAnimation(&owner), owner_(owner) {}

    int duration() const override { return loopDurationMs_; }
    void setLoopDuration(int ms) { loopDurationMs_ = ms; }

protected:
    void updateCurrentTime(int currentTime) override { owner_.tick(currentTime); }

private:
    AnimationController& owner_;
    int loopDurationMs_ = 1;
};

AnimationController::AnimationController(int durationMs, QObject* parent)
    : QObject(parent), durationMs_(std::max(durationMs, 1)), clock_(new Clock(*this)) {
    connect(clock_, &QAbstractAnimation::finished, this, [this] {
        apply(1.0);
        emit completed();
    });
}

AnimationController::~AnimationController() {
    clock_->stop();
}

void AnimationController::forward() {
    clock_->stop();
    reverse_ = false;
    const double from = value_ >= 1.0 ? 0.0 : value_;
    clock_->setLoopDuration(durationMs_);
    clock_->setLoopCount(1);
    clock_->start();
    clock_->setCurrentTime(static_cast<int>(from * durationMs_));
}

void AnimationController::repeat(bool reverse) {
    clock_->stop();
    reverse_ = reverse;
    clock_->setLoopDuration(reverse ? 2 * durationMs_ : durationMs_);
    clock_->setLoopCount(-1);
    clock_->start();
}

void AnimationController::stop() {
    clock_->stop();
}

void AnimationController::pause() {
    if (clock_->state() == QAbstractAnimation::Running)
        clock_->pause();
}

void AnimationController::resume() {
    if (clock_->state() == QAbstractAnimation::Paused)
        clock_->resume();
}

bool AnimationController::isRunning() const {
    return clock_->state() == QAbstractAnimation::Running;
}

void AnimationController::setValue(double value) {
    clock_->stop();
    apply(std::clamp(value, 0.0, 1.0));
}

void AnimationController::apply(double value) {
    if (value_ == value) {
        return;
    }
    value_ = value;
    emit valueChanged(value_);
}

void AnimationController::tick(int loopTimeMs) {
    if (clock_->loopCount() < 0 && !AmbientFrames::admit())
        return;
    double t = static_cast<double>(loopTimeMs) / durationMs_;
    if (reverse_ && t > 1.0) {
        t = 2.0 - t;
    }
    apply(std::clamp(t, 0.0, 1.0));
}

AnimatedValue::AnimatedValue(const AnimationController& controller, double begin, double end, QEasingCurve curve)
    : controller_(&controller), begin_(begin), end_(end), curve_(std::move(curve)) {}

double AnimatedValue::at(double t) const {
    return begin_ + (end_ - begin_) * curve_.valueForProgress(t);
}

} // namespace velaron

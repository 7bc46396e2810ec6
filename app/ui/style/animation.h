#pragma once

#include <QAbstractAnimation>
#include <QEasingCurve>
#include <QObject>

namespace velaron {

// A cubic Bézier easing from (0,0) to (1,1) with the control points (x1,y1) and (x2,y2).
QEasingCurve cubicBezier(qreal x1, qreal y1, qreal x2, qreal y2);

namespace curves {
QEasingCurve easeOutCubic(); // (0.215, 0.61, 0.355, 1.0)
QEasingCurve easeOutBack();  // (0.175, 0.885, 0.32, 1.275), overshoots 1.0
QEasingCurve easeInOut();    // (0.42, 0.0, 0.58, 1.0)
} // namespace curves

// Drives a value from 0 to 1 over a duration, on Qt's animation clock (one tick per frame).
// forward() runs once and emits completed(); repeat() loops 0->1 and jumps back; repeat(true) runs
// 0->1 then 1->0 in the same duration each way, for ever.
class AnimationController : public QObject {
    Q_OBJECT
public:
    AnimationController(int durationMs, QObject* parent = nullptr);
    ~AnimationController() override;

    void forward();
    void repeat(bool reverse = false);
    void stop();
    // Holds the value where it is, and goes on from there.
    void pause();
    void resume();

    double value() const { return value_; }
    int durationMs() const { return durationMs_; }
    bool isRunning() const;

    // Stops the clock and shows this value; for tests and for holding a frame.
    void setValue(double value);

signals:
    void valueChanged(double value);
    void completed();

private:
    class Clock;
    friend class Clock;
    void tick(int loopTimeMs);
    void apply(double value);

    int durationMs_;
    bool reverse_ = false;
    double value_ = 0.0;
    Clock* clock_; // child QObject, owned through the parent tree
};

// A value on a controller: begin + (end - begin) * curve(controller value).
class AnimatedValue {
public:
    AnimatedValue(const AnimationController& controller, double begin, double end,
                  QEasingCurve curve = QEasingCurve(QEasingCurve::Linear));

    double value() const { return at(controller_->value()); }
    double at(double t) const;
    const AnimationController& controller() const { return *controller_; }

private:
    const AnimationController* controller_;
    double begin_;
    double end_;
    QEasingCurve curve_;
};

} // namespace velaron

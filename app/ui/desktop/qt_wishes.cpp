/*
 * Reports the contrast and motion preferences that Qt itself exposes. wishes() reads them afresh
 * from the style hints on each call, so nothing is stored here and the constructor only has to
 * forward the hints' change signals to changed(). With a Qt older than 6.10 no signal is connected
 * and the result stays empty.
 */
#include "ui/desktop/qt_wishes.h"

#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 10, 0)
#include <QAccessibilityHints>
#include <QGuiApplication>
#include <QStyleHints>
#endif

namespace velaron {

QtWishes::QtWishes(QObject* parent) : WishSource(parent) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 10, 0)
    const QAccessibilityHints* hints = QGuiApplication::styleHints()->accessibility();
    connect(hints, &QAccessibilityHints::contrastPreferenceChanged, this, &WishSource::changed);
#if QT_VERSION >= QT_VERSION_CHECK(6, 12, 0)
    connect(hints, &QAccessibilityHints::motionPreferenceChanged, this, &WishSource::changed);
#endif
#endif
}

Wishes QtWishes::wishes() const {
    Wishes asked;
#if QT_VERSION >= QT_VERSION_CHECK(6, 10, 0)
    const QAccessibilityHints* hints = QGuiApplication::styleHints()->accessibility();
    if (hints->contrastPreference() == Qt::ContrastPreference::HighContrast)
        asked.highContrast = QStringLiteral("Qt QStyleHints contrastPreference = HighContrast");
#if QT_VERSION >= QT_VERSION_CHECK(6, 12, 0)
    // Any motion preference other than NoPreference counts, whereas contrast has to be exactly
    // HighContrast.
    if (hints->motionPreference() != Qt::MotionPreference::NoPreference)
        asked.reducedMotion = QStringLiteral("Qt QStyleHints motionPreference");
#endif
#endif
    return asked;
}

} // namespace velaron

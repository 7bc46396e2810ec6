#pragma once

#include <QObject>
#include <QString>

namespace velaron {

// What the user asked the desktop for. Each wish names the setting that asked for it (for the log); an empty
// name means nobody asked.
struct Wishes {
    QString reducedMotion;
    QString highContrast;

    bool motionReduced() const { return !reducedMotion.isEmpty(); }
    bool contrastHigh() const { return !highContrast.isEmpty(); }
    bool operator==(const Wishes&) const = default;
};

// One place where the desktop keeps the user's wishes (a settings store, a portal). It answers from what it
// has read so far and says when that changed.
class WishSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The wishes this place holds; a source that asks for nothing leaves them empty.
    virtual Wishes wishes() const = 0;
    // Starts reading a place that needs a connection first (the session bus); asked once the window's first
    // frame is up, as its answers come later anyway.
    virtual void begin() {}

signals:
    void changed();
};

} // namespace velaron

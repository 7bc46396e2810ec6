#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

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

// The user's wishes from every place the desktop keeps them. A wish holds when any place asks for it; the
// first place in the given order that asks is the one named.
class DesktopWishes : public QObject {
    Q_OBJECT
public:
    explicit DesktopWishes(std::vector<std::unique_ptr<WishSource>> sources, QObject* parent = nullptr);
    ~DesktopWishes() override;

    // The places of this desktop, most specific first: the toolkit's own hints where the Qt version has them,
    // the XDG portal, GNOME's settings, KDE's settings; on macOS the system's accessibility settings.
    static std::vector<std::unique_ptr<WishSource>> ofThisDesktop();
    // Opens the places that are slow to open (GNOME's settings store) on the calling thread: the start-up
    // thread, while the toolkit starts, so that reading them before the first frame does not wait.
    static void warmUp();

    const Wishes& wishes() const { return wishes_; }
    // Starts the places that read over a connection (WishSource::begin).
    void begin();

signals:
    void changed(const velaron::Wishes& wishes);

private:
    void reread();

    std::vector<std::unique_ptr<WishSource>> sources_;
    Wishes wishes_;
};

// The session log's lines for what changed between two readings: a wish asked for names the setting that
// asked; a wish withdrawn says so.
QStringList wishLogLines(const Wishes& before, const Wishes& now);

} // namespace velaron

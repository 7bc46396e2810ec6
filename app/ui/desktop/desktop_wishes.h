#pragma once

#include "ui/desktop/wish_source.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

namespace velaron {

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

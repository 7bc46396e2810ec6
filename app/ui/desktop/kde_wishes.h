#pragma once

#include "ui/desktop/wish_source.h"

#include <QStringList>

#include <optional>

namespace velaron {

// KDE's settings: "AnimationDurationFactor" of the [KDE] group in kdeglobals at 0 asks for reduced motion
// (Plasma's "Animation speed: Instant"). The user's file ($XDG_CONFIG_HOME, else ~/.config) overrides the
// system's ($XDG_CONFIG_DIRS, else /etc/xdg). Read once: Plasma tells running programs of a change over its
// own D-Bus signal, which only its own frameworks follow.
class KdeWishes final : public WishSource {
public:
    explicit KdeWishes(QObject* parent = nullptr);

    Wishes wishes() const override { return wishes_; }

    // The kdeglobals files in the order they are read, the last one read winning.
    static QStringList files();
    // The factor the files give; absent when none gives one.
    static std::optional<double> animationDurationFactor(const QStringList& files);

private:
    Wishes wishes_;
};

} // namespace velaron

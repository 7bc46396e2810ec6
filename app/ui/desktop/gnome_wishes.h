#pragma once

#include "ui/desktop/wish_source.h"

#include <memory>

namespace velaron {

// GNOME's settings through GSettings: org.gnome.desktop.interface "enable-animations" off, and
// org.gnome.desktop.a11y.interface "reduced-motion" where that schema has the key, ask for reduced motion;
// org.gnome.desktop.a11y.interface "high-contrast" for high contrast. A schema or key this machine does not
// know is skipped (GLib aborts on a missing one), and nothing is read when a settings file is not a regular file
// (userSettingsFilesReadable). Follows the settings' "changed" signal, which GLib delivers on
// the main loop Qt runs.
class GnomeWishes final : public WishSource {
public:
    explicit GnomeWishes(QObject* parent = nullptr);
    ~GnomeWishes() override;

    Wishes wishes() const override;

private:
    struct Settings;
    std::unique_ptr<Settings> interface_;
    std::unique_ptr<Settings> a11y_;
};

} // namespace velaron

#pragma once

#include "ui/desktop/wish_source.h"

class QDBusMessage;

namespace velaron {

// The XDG desktop portal's settings (org.freedesktop.portal.Settings on the session bus), namespace
// org.freedesktop.appearance: "reduced-motion" = 1 asks for reduced motion, "contrast" = 1 for high contrast.
// Asked without waiting (the portal may first have to be started) once begun, and followed through
// SettingChanged; a session without a portal, or a portal without the key, asks for nothing.
class PortalWishes final : public WishSource {
    Q_OBJECT
public:
    explicit PortalWishes(QObject* parent = nullptr);

    Wishes wishes() const override;
    // Connects to the session bus and asks.
    void begin() override;

private slots:
    // The signal's arguments: namespace, key, value. (Qt 6.4 does not connect a slot that takes the value as a
    // QDBusVariant.)
    void onSettingChanged(const QDBusMessage& signal);

private:
    void ask(const QString& key);
    void take(const QString& key, const QVariant& value);

    uint reducedMotion_ = 0;
    uint contrast_ = 0;
};

} // namespace velaron

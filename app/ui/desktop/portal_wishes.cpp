/*
 * Asks the desktop portal over D-Bus for two appearance settings and keeps the last number each
 * one gave. begin() subscribes to changes and sends one asynchronous question per key; replies and
 * change signals both end in take(), which stores a number and emits changed() only when it
 * differs from the kept one. wishes() turns the kept numbers into named wishes without touching
 * the bus, so it reports nothing until an answer of 1 has come in.
 */
#include "ui/desktop/portal_wishes.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace velaron {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kReducedMotion = QStringLiteral("reduced-motion");
const QString kContrast = QStringLiteral("contrast");

// Read answers the value inside one more variant than ReadOne; either may arrive as a QDBusVariant.
QVariant unwrap(QVariant value) {
    // A loop rather than a single test, so that any depth of nesting ends at the plain value; a
    // value that is no QDBusVariant passes through untouched.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

PortalWishes::PortalWishes(QObject* parent) : WishSource(parent) {}

void PortalWishes::begin() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before asking, so that a change made while the questions are under way is not
    // missed.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QDBusMessage)));
    ask(kReducedMotion);
    ask(kContrast);
}

Wishes PortalWishes::wishes() const {
    Wishes asked;
    if (reducedMotion_ == 1)
        asked.reducedMotion = QStringLiteral("XDG portal org.freedesktop.appearance reduced-motion = 1");
    if (contrast_ == 1)
        asked.highContrast = QStringLiteral("XDG portal org.freedesktop.appearance contrast = 1");
    return asked;
}

void PortalWishes::ask(const QString& key) {
    // ReadOne (portal version 2) first; an older portal only has Read.
    const auto send = [this, key](const QString& method, auto next) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        call << kAppearance << key;
        // The watcher is a child of this object: if the source goes away first, the pending answer
        // is dropped with it.
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key, next](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                take(key, reply.arguments().constFirst());
            else if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
                next();
        });
    };
    // The attempt with Read gets an empty continuation, so the chain ends there whatever it
    // answers.
    send(QStringLiteral("ReadOne"), [send] { send(QStringLiteral("Read"), [] {}); });
}

void PortalWishes::take(const QString& key, const QVariant& value) {
    bool ok = false;
    const uint number = unwrap(value).toUInt(&ok);
    uint& kept = key == kReducedMotion ? reducedMotion_ : contrast_;
    // Both numbers start at 0, so a first answer of 0 emits nothing, a change from 0 to 1 emits
    // once, and a repeated 1 is dropped.
    if (!ok || number == kept)
        return;
    kept = number;
    emit changed();
}

void PortalWishes::onSettingChanged(const QDBusMessage& signal) {
    const QVariantList arguments = signal.arguments();
    if (arguments.size() != 3)
        return;
    const QString group = arguments.at(0).toString();
    const QString key = arguments.at(1).toString();
    // Both keys are checked here because take() files every key other than reduced-motion under
    // contrast.
    if (group == kAppearance && (key == kReducedMotion || key == kContrast))
        take(key, arguments.at(2));
}

} // namespace velaron

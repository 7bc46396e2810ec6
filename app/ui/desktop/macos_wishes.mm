#include "ui/desktop/macos_wishes.h"

#include <QMetaObject>

#import <AppKit/AppKit.h>

namespace velaron {

MacosWishes::MacosWishes(QObject* parent) : WishSource(parent) {
    NSNotificationCenter* centre = [[NSWorkspace sharedWorkspace] notificationCenter];
    id token = [centre addObserverForName:NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification
                                   object:nil
                                    queue:[NSOperationQueue mainQueue]
                               usingBlock:^(NSNotification*) {
                                 QMetaObject::invokeMethod(this, [this] { emit changed(); });
                               }];
    observer_ = (__bridge_retained void*)token;
}

MacosWishes::~MacosWishes() {
    if (observer_ != nullptr) {
        id token = (__bridge_transfer id)observer_;
        [[[NSWorkspace sharedWorkspace] notificationCenter] removeObserver:token];
    }
}

Wishes MacosWishes::wishes() const {
    NSWorkspace* workspace = [NSWorkspace sharedWorkspace];
    Wishes asked;
    if (workspace.accessibilityDisplayShouldReduceMotion)
        asked.reducedMotion = QStringLiteral("macOS accessibilityDisplayShouldReduceMotion");
    if (workspace.accessibilityDisplayShouldIncreaseContrast)
        asked.highContrast = QStringLiteral("macOS accessibilityDisplayShouldIncreaseContrast");
    return asked;
}

} // namespace velaron

#pragma once

#include "ui/desktop/wish_source.h"

namespace velaron {

// macOS's accessibility display settings (NSWorkspace): "Reduce motion" and "Increase contrast", followed
// through the workspace's accessibility-display notification.
class MacosWishes final : public WishSource {
public:
    explicit MacosWishes(QObject* parent = nullptr);
    ~MacosWishes() override;

    Wishes wishes() const override;

private:
    void* observer_ = nullptr; // the notification centre's token
};

} // namespace velaron

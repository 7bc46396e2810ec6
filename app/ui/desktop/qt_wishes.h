#pragma once

#include "ui/desktop/wish_source.h"

namespace velaron {

// The toolkit's own reading of the desktop: QStyleHints' accessibility hints, where the Qt version has them
// (contrast since Qt 6.10, motion since 6.12). With an older Qt it asks for nothing and the other places are
// read instead.
class QtWishes final : public WishSource {
public:
    explicit QtWishes(QObject* parent = nullptr);

    Wishes wishes() const override;
};

} // namespace velaron

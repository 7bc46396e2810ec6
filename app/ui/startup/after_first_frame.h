#pragma once

#include <functional>

class QWidget;

namespace velaron {

// Runs `work` once the first frame of `window` has been painted (or at once when the window is gone): what the
// first frame does not show is loaded after it, not before.
void afterFirstFrame(QWidget& window, std::function<void()> work);

} // namespace velaron

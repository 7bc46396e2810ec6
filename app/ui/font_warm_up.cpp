#include "ui/font_warm_up.h"

#include <thread>

#if !defined(__APPLE__)
#include <dlfcn.h>
#endif

namespace velaron {

void warmUpFontConfiguration() {
#if !defined(__APPLE__)
    // Looked up rather than linked: the toolkit already brings the library in, and only its start matters.
    // FcInit is safe to call from any thread, also while the toolkit calls it.
    using Init = int (*)();
    if (auto* init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit")))
        std::thread(init).detach();
#endif
}

} // namespace velaron

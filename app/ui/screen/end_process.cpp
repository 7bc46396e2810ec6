#include "ui/screen/end_process.h"

#include <cstdio>
#include <cstdlib>

namespace velaron {

void endProcessNow(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace velaron

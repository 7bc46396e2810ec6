/*
 * Writes a text to standard error, carrying on after partial writes and interrupted calls, and
 * gives up silently on other errors or when nothing is written.
 */
#include "core/standard_error.h"

#include <cerrno>
#include <unistd.h>

namespace velaron {

void writeToStandardError(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

} // namespace velaron

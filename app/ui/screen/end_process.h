#pragma once

namespace velaron {

// Ends the process with `code` at once: stdio flushed, no destructors run, the worker is not joined.
[[noreturn]] void endProcessNow(int code);

} // namespace velaron

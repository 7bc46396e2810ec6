#pragma once

namespace velaron {

// Starts the platform's font configuration loading (fontconfig on Linux) on a thread of its own. The toolkit
// loads it the first time a font is needed, which the window's first frame would otherwise wait for; begun
// before the toolkit starts, it is ready by then. Does nothing where there is no such library.
void warmUpFontConfiguration();

} // namespace velaron

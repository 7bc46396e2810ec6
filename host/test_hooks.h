#pragma once

class QWidget;

namespace velaron {

// Hooks for the end-to-end tests, read from the environment once the window is shown. Each does nothing
// unless its variable is set. Built only into the test program
// (Velaron_e_Imza_Guncelleyici_test_hooks); the program users get has none of them.
//   VELARON_TEST_SCREENSHOT=<file.png>     save the window as the screen shows it ...
//   VELARON_TEST_SCREENSHOT_MS=<n>         ... n ms after it was shown (default 2000)
//   VELARON_TEST_FRAMES=<prefix>           save one second of frames, <prefix>-00.png to <prefix>-10.png ...
//   VELARON_TEST_FRAMES_MS=<n>             ... the first n ms after the window was shown (default 1500)
//   VELARON_TEST_AUTOCLICK_EXIT_MS=<n>     once the error dialog is up, click its action n ms later
//   VELARON_TEST_DIALOG_SCREENSHOT=<file>  with the above: save the window just before that click
//   VELARON_TEST_CLOSE_WHEN_EXISTS=<file>  close the window as soon as this file exists
void installTestHooks(QWidget& window);

} // namespace velaron

#pragma once

#include <string>
#include <string_view>

namespace velaron {

// Shown in place of every query value and user information.
inline constexpr std::string_view kHiddenSecret = "***";

// An address as it may be shown: the user information ("user:password@") removed, every query and fragment value
// replaced by "***" ("?token=***&v=***"); scheme, host, port and path as written. Any text that does not start
// with "scheme://" comes back as it is.
std::string shownAddress(std::string_view address);

// `text` with every address in it ("scheme://" up to the next blank, quote or angle bracket, without trailing
// punctuation or a closing parenthesis it did not open) in its shown form. Text around the addresses, and addresses
// without secrets, are kept byte for byte. Every text that can hold an address passes here before it reaches
// updater.log, the system log, the window, the dialog or a report.
std::string scrubAddresses(std::string_view text);

// Control characters (C0, DEL, C1, and the Unicode line and paragraph separators) written as escapes ("\n",
// "\r", "\t", "\x1B", "\u2028"), so a text from a server can never start a line of its own in a log. With
// `keepLineEnds`, "\n" stays: for our own texts that are made of several lines.
std::string escapedControls(std::string_view text, bool keepLineEnds = false);

// What a log line, a status, a dialog text or a system log field becomes before it is written or shown: addresses
// scrubbed, control characters escaped (line ends kept only with `keepLineEnds`).
std::string loggable(std::string_view text, bool keepLineEnds = false);

} // namespace velaron

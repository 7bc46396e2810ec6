#pragma once

#include <QString>

#include <random>

namespace velaron {

// The status scramble: the alphabet a scrambled character is drawn from.
inline const QString kGlitchAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#@!%");
inline constexpr int kGlitchFrames = 6;
inline constexpr int kGlitchFrameMs = 42;

// One scrambled copy of `text`, character by character (code points, so "İ", "ş" and "—" stay whole): a blank
// stays a blank and draws nothing; any other character is kept on a coin toss, else replaced by a character
// of kGlitchAlphabet.
QString scrambleText(const QString& text, std::mt19937& random);

} // namespace velaron

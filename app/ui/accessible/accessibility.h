#pragma once

#include <QString>

namespace velaron {

// The screen's widgets paint themselves, so the toolkit knows nothing of what they show. This gives each of
// them its role, name, value, text and actions in Qt's accessibility layer (read by AT-SPI on Linux and by
// VoiceOver on macOS). Installed once, by the window before it takes its title and by the screen when it is
// made; later calls do nothing.
void installAccessibility();

// Set on the program's window (true): it reads as a frame named by its title.
inline constexpr char kFrameProperty[] = "velaronFrame";

// The names a screen reader reads for the two bars.
inline const QString kOverallProgressName = QStringLiteral("Güncelleme ilerlemesi");
inline const QString kFileProgressName = QStringLiteral("Dosya İndirme");

} // namespace velaron

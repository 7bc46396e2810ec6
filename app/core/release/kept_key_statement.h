#pragma once

#include "core/release/address_list.h"
#include "core/release/key_statement.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace velaron {

struct ReleaseKeys;

// The copy of the newest accepted key statement in the work directory.
std::filesystem::path keptKeyStatementPath(const std::filesystem::path& workDir);

// The kept statement; none when there is none. One that cannot be read or understood is reported through `log`
// and counts as none (the walk finds the chain again). Never throws.
std::optional<KeyStatement> readKeptKeyStatement(const std::filesystem::path& workDir, const LogFunction& log);

// Keeps `text`, an accepted statement, through a ".part" temporary renamed over the copy and synced, so a start
// after a crash finds the old copy or the new one. Throws std::filesystem::filesystem_error.
void keepKeyStatement(const std::filesystem::path& workDir, std::string_view text);

// The set a run starts from: the kept statement, unless the package or ayarlar.json declares a higher version
// (never a lower one). A kept statement asks for signatures like any key setting.
void startFromKeptStatement(ReleaseKeys& keys, const std::filesystem::path& workDir, const LogFunction& log);

} // namespace velaron

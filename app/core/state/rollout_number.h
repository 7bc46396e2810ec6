#pragma once

#include "core/own_files.h"
#include "core/release/address_list.h"

#include <filesystem>

namespace velaron {

// This work directory's number from 0 to 99, drawn once at random and kept (kRolloutNumberName), so a computer stays on
// the same side of a staged rollout from start to start. A record that is missing or cannot be understood is drawn
// anew; one that cannot be written is logged and the drawn number serves this start. Never throws.
int rolloutNumber(const std::filesystem::path& workDir, const LogFunction& log);

} // namespace velaron

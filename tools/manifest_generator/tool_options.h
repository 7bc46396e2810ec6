#pragma once

#include "core/release/minisign.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// What the generator's modes share: a refused command line (exit 2 with the usage) and the release keys given
// on it.
struct ToolUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The keys of `--key RW...` (each the base64 line of a minisign .pub file). Throws ToolUsageError when none is
// given or one is not a key.
std::vector<velaron::MinisignPublicKey> parseKeyOptions(const std::vector<std::string>& texts);

// The version of `--keys-version`, the key version `--key` belongs to: 1 to the highest key version. Throws
// ToolUsageError.
std::int64_t parseKeysVersion(const std::string& text);

// "https://host/a/" + "b" -> "https://host/a/b".
std::string joinUrl(std::string base, std::string path);

// Runs one mode of the generator: `--help` prints `usage`; otherwise `body`'s exit code, 2 with the usage for a
// refused command line, 1 with the reason for any other failure.
int runToolMode(const std::vector<std::string>& args, const char* usage, const std::function<int()>& body);

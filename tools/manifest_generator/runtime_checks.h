#pragma once

#include "core/install/zip_directory.h"

#include <filesystem>
#include <string>
#include <vector>

// Checks of a runtime archive that clients would pass only to fail later, refused at publish time with the fix
// named. Each throws std::runtime_error.

// Everything in one top folder: clients unpack the folder that the executable's path begins with.
void refuseRuntimeWithoutTopFolder(const std::string& archive, const std::vector<velaron::ZipEntry>& entries);

// The unpacked runtime's top folder `top` holds the modules the signer is launched with, when its `release` file
// lists its modules (a jlink runtime's does).
void refuseRuntimeWithoutLaunchModules(const std::string& archive, const std::filesystem::path& top);

#pragma once

// core/settings: the administrator's "ayarlar.json", read once per run. The reader finds the file (beside the
// program, then the machine-wide one), decodes it and hands every consumer the same immutable Settings; each
// consumer (the address list, the release keys, hold and pin) logs its own lines about it.

#include "core/json.h"
#include "core/log_function.h"
#include "core/settings/settings_file.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velaron {

enum class SettingsForm {
    unknownFolder, // the program's own path could not be learned
    missing,       // no file beside the program nor machine-wide (a folder under the name is none)
    unreadable,    // it stands but could not be read, or writes a member twice
    undecodable,   // not text in its encoding
    unparsable,    // not JSON
    notObject,     // JSON, but not an object
    read,
};

// A top-level key the updater does not read.
struct UnknownSettingsKey {
    std::string name;
    std::string meant; // the key setting it was very likely meant as, or empty
};

struct Settings {
    // The file looked at: beside the program, or the machine-wide one when only that stands. Empty when the
    // program's folder is unknown.
    std::filesystem::path looked;
    // The file as found: set when a file (no folder) stands under `looked`, readable or not.
    std::optional<std::filesystem::path> file;
    SettingsForm form = SettingsForm::missing;
    // Why the file could not be used, in the reader's words (every form but missing and read).
    std::string problem;
    std::string encoding; // of a file whose bytes were read
    // The text, decoded and with JSON escapes resolved, names a key setting in some spelling.
    bool mentionsKeySetting = false;

    // The top-level members as written (absent: not in the file; a JSON null is kept as null).
    std::optional<Json> manifestUrls, manifestUrl;
    std::optional<Json> releaseKeys, releaseKeysVersion;
    std::optional<Json> holdUpdates, pinnedAppId;
    std::vector<UnknownSettingsKey> unknownKeys; // in the file's order
};

// Reads the settings once. Never throws: whatever goes wrong is the form and its problem.
Settings readSettings(const std::function<std::filesystem::path()>& executablePath,
                      const std::filesystem::path& machineWide = kMachineSettingsFile);
// Reads `file` as the settings (the search already made). Never throws.
Settings readSettingsFile(const std::filesystem::path& file);

// Where a consumer's lines about the settings go: every line to the run's log; those that report a mistake in
// the settings also to `problems` when given (the settings check lists them).
class SettingsLog {
public:
    explicit SettingsLog(LogFunction log, std::vector<std::string>* problems = nullptr)
        : log_(std::move(log)), problems_(problems) {}

    void note(const std::string& line) const { log_(line); }
    void problem(const std::string& line) const {
        log_(line);
        if (problems_)
            problems_->push_back(line);
    }
    // A mistake the run passes over without a line of its own; only the check lists it.
    void unlogged(const std::string& problem) const {
        if (problems_)
            problems_->push_back(problem);
    }

private:
    LogFunction log_;
    std::vector<std::string>* problems_;
};

} // namespace velaron

#pragma once

#include <filesystem>
#include <string>

// A folder for the generator's work (unpacked runtimes, patches until the release is written), removed with
// everything in it when it goes out of scope, whichever way the command ends.
class ScratchFolder {
public:
    // Creates `path` (and its parents).
    explicit ScratchFolder(std::filesystem::path path);
    // A new folder of its own in the system's temporary folder.
    static ScratchFolder temporary();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    struct Made {};
    ScratchFolder(std::filesystem::path path, Made);

    std::filesystem::path path_;
};

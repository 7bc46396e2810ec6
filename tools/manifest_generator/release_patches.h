#pragma once

#include "core/release/manifest.h"
#include "release_history.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The patches of one release made from a folder of earlier releases: made once per earlier content, reused
// when the current folder already holds the same one, dropped when not worth their download, and each applied
// once and compared before it is listed.
class ReleasePatches {
public:
    struct Place {
        std::filesystem::path currentFolder; // the release being made, where earlier runs left their patches
        std::filesystem::path staging;       // where new patch files are written until the release is
        std::string baseUrl;
        velaron::Json previousRelease; // this platform's release as the current folder's version.json had it
    };
    using Say = std::function<void(const std::string&)>;

    ReleasePatches(Place place, Say say);

    // The "patches" list for the jar or the driver (`component` "app" or "driver") whose new file is `next`.
    velaron::Json forFile(const std::string& component, const std::filesystem::path& next,
                          const std::vector<const EarlierRelease*>& sources, const std::string& os);
    // The same for the runtime archive `next` whose executable is `executable` and whose tree has `seal`.
    velaron::Json forRuntime(const std::filesystem::path& next, const std::string& executable, const std::string& seal,
                             const std::vector<const EarlierRelease*>& sources, const std::string& os);

    struct Staged {
        std::string name;
        std::int64_t size;
        bool reused; // already in the current folder as it is
    };
    // The patch files listed, in order.
    const std::vector<Staged>& staged() const { return staged_; }

private:
    struct Candidate {
        std::string release;
        std::filesystem::path file;
        std::string from;
    };
    // The patch's bytes: the current folder's when an earlier run made the same one, otherwise `make()`.
    std::string reuseOr(const std::string& component, const std::string& name, const std::string& from,
                        const std::string& to, const std::function<std::string()>& make, bool& reused);
    // Keeps the patch unless it is not smaller than 7/8 of the full file; says which.
    bool worthIt(const std::string& name, std::size_t patchSize, std::int64_t fullSize, const std::string& release);
    velaron::Json list(const std::string& name, const std::string& patch, const std::string& from, bool reused);

    Place place_;
    Say say_;
    std::vector<Staged> staged_;
};

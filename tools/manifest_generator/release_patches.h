#pragma once

#include "core/release/manifest.h"
#include "runtime_tree.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One earlier content a patch may start from.
struct EarlierContent {
    std::string label;                 // the release's name, or the option and path as given ("--app-previous x")
    std::filesystem::path file;        // the earlier file, or runtime archive
    std::optional<std::string> sha256; // of `file`, when its release names it
    std::optional<std::string> seal;   // of the runtime's tree, when its release names it
};

// The patches of one release: made once per earlier content, reused when the current folder already holds the
// same one, and each applied once and compared before it is listed. Patch files wait in the staging folder
// until publish().
class ReleasePatches {
public:
    // Where the earlier contents come from. Each one named on the command line was asked for, so one that needs
    // no patch is refused; a folder of releases offers what it holds, and a patch not worth its download is left
    // out and said so.
    enum class Origin { CommandLine, History };
    struct Place {
        std::filesystem::path currentFolder; // the release being made, where earlier runs left their patches
        std::filesystem::path staging;       // where new patch files are written until the release is
        std::string baseUrl;
        velaron::Json previousRelease; // this platform's release as the current folder's version.json had it
    };
    using Say = std::function<void(const std::string&)>;

    ReleasePatches(Origin origin, Place place, Say say);

    // The "patches" list for the jar or the driver (`component` "app" or "driver") whose new file is `next`.
    velaron::Json forFile(const std::string& component, const std::filesystem::path& next,
                          const std::vector<EarlierContent>& sources);
    // The same for the runtime archive `next` whose executable is `executable` and whose tree has `seal`;
    // `unpacked` is that tree when the caller has it.
    velaron::Json forRuntime(const std::filesystem::path& next, const std::string& executable, const std::string& seal,
                             const std::vector<EarlierContent>& sources, const UnpackedRuntime* unpacked = nullptr);

    struct Staged {
        std::string name;
        std::int64_t size;
        bool reused; // already in the current folder as it is
    };
    // The patch files listed, in order.
    const std::vector<Staged>& staged() const { return staged_; }
    // Writes the new patch files into `folder`.
    void publish(const std::filesystem::path& folder) const;

private:
    // The patch's bytes: the current folder's when an earlier run made the same one, otherwise `make()`.
    std::string reuseOr(const std::string& component, const std::string& name, const std::string& from,
                        const std::string& to, const std::function<std::string()>& make, bool& reused);
    // Makes the patch, naming the earlier content when that fails and it was asked for.
    std::string make(const EarlierContent& source, const std::function<std::string()>& make) const;
    // A content that needs no patch, or one given twice: refused when asked for, skipped otherwise.
    bool skip(const EarlierContent& source, const std::string& problem) const;
    // Keeps the patch unless it is not smaller than 7/8 of the full file; says which.
    bool worthIt(const std::string& name, std::size_t patchSize, std::int64_t fullSize, const std::string& release);
    velaron::Json list(const std::string& name, const std::string& patch, const std::string& from, bool reused);
    void sayMade(const std::string& name, bool reused, std::size_t size, const char* full, std::int64_t fullSize,
                 const EarlierContent& source);

    Origin origin_;
    Place place_;
    Say say_;
    std::vector<Staged> staged_;
};

// Patches in zstd's own patch mode: made by the zstd tool, applied by the updater with bounded memory.
#include "core/install/zstd_patch.h"

#include "support/test_support.h"
#include "support/zstd_frames.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velaron {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A previous and a next version that share most of their bytes, as two builds of a jar do.
struct Versions {
    Versions() {
        std::string next = previous;
        for (std::size_t i = 100'000; i < 105'000; ++i)
            next[i] = static_cast<char>(next[i] ^ 0x5a);
        nextContent = next + "appended in the new build";
        writeFile(dir / "old", previous);
        writeFile(dir / "new", nextContent);
    }

    // `zstd --patch-from` as a publisher would run it.
    std::string patchByTheTool() { return zstdToolPatch(dir / "old", dir / "new", dir / "tool.zst"); }

    // The outcome of applying `patch` to the old version: "ok" when the result is the new version, else the
    // error's text.
    std::string apply(const std::string& patch) {
        writeFile(dir / "patch", patch);
        try {
            applyZstdPatch(dir / "old", dir / "patch", dir / "result");
        } catch (const PatchError& e) {
            return e.what();
        }
        return readFile(dir / "result") == nextContent ? "ok" : "applied, but the result differs";
    }

    TempDir dir;
    // Incompressible on its own: a small patch can only come from the previous version.
    std::string previous = randomBytes(300'000, 7);
    std::string nextContent;
};

TEST(ApplyZstdPatch, TheToolsPatchGivesTheNewVersionAndDamageIsRefused) {
    Versions v;
    const std::string patch = v.patchByTheTool();
    ASSERT_LT(patch.size(), v.nextContent.size() / 10) << "not a patch against the old version";

    std::string flipped = patch;
    flipped[patch.size() / 2] = static_cast<char>(flipped[patch.size() / 2] ^ 0xff);
    const struct {
        const char* name;
        std::string patch;
        std::string outcome; // "ok", or the start of the refusal
    } cases[] = {
        {"as made", patch, "ok"},
        {"a byte flipped", flipped, "yama bozuk ("},
        {"cut in half", patch.substr(0, patch.size() / 2), "yama eksik (dosya çerçevenin ortasında bitiyor)"},
        {"empty", "", "yama eksik (dosya çerçevenin ortasında bitiyor)"},
        {"a second frame after it", patch + patch, "yama bozuk (tek çerçeveden sonra fazladan veri)"},
        {"not zstd at all", "PK\x03\x04 not a patch", "yama bozuk ("},
        {"a window above 512 MiB", frameWithHugeWindow(v.nextContent),
         "yama çok büyük bir pencere istiyor (en çok 512 MiB)"},
    };
    for (const auto& c : cases) {
        const std::string outcome = v.apply(c.patch);
        EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << c.name << ": " << outcome;
    }
}

TEST(ApplyZstdPatch, MissingFilesAreRefusedWithTheirPath) {
    Versions v;
    writeFile(v.dir / "patch", v.patchByTheTool());
    const struct {
        const char* name;
        fs::path base, patch, output;
        std::string start;
    } cases[] = {
        {"no base", v.dir / "gone", v.dir / "patch", v.dir / "r", "Yamanın uygulanacağı dosya açılamadı: "},
        {"no patch", v.dir / "old", v.dir / "gone", v.dir / "r", "Yama dosyası açılamadı: "},
        {"output folder missing", v.dir / "old", v.dir / "patch", v.dir / "no/r", "Yama sonucu yazılamadı: "},
    };
    for (const auto& c : cases) {
        try {
            applyZstdPatch(c.base, c.patch, c.output);
            ADD_FAILURE() << c.name << ": applied";
        } catch (const PatchError& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, c.start.size()), c.start) << c.name;
        }
    }
}

} // namespace
} // namespace velaron

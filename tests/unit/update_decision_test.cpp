/*
 * Checks whether a component has to be downloaded again and the one log line that gives the
 * reason. updateRequired weighs the recorded digest against the release's and then looks at the
 * target on disk; a jar or a driver is also hashed. runtimeUpdateRequired makes the record's
 * checks first and then compares the tree with its seal. The table cases each build a fresh work
 * folder, make one call, and compare both the answer and the reported line.
 */
#include "core/state/update_decision.h"

#include "core/state/runtime_seal.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace velaron {
namespace {

using namespace testing;

// Has the length of a SHA-256 digest but differs from kNew, so as a record it stands for another
// release.
const std::string kOld(64, 'a');
// The digest of the one byte the cases put on disk ("x"): a kept file is read back and must match it.
const std::string kNew = testing::sha256Hex("x");
// "y" is as long as "x", so a size check could not tell them apart; only hashing does.
const std::string kChanged = testing::sha256Hex("y");

// What lies at the target before the call. OneByte is "x" and agrees with kNew; ChangedByte is "y"
// and does not.
enum class OnDisk { Nothing, Empty, OneByte, Directory, ChangedByte };

// Size and digest describe the one byte "x", so a target in state OneByte is exactly what this
// release holds.
ReleaseArtifact artifact(Component component, std::optional<std::string> id) {
    ReleaseArtifact a;
    a.component = component;
    a.id = std::move(id);
    a.url = "https://dagitim.velaron.example/x";
    a.size = 1;
    a.sha256 = kNew;
    return a;
}

TEST(UpdateRequired, DecisionAndItsOneLogLine) {
    // A recorded kOld asks for a download although the file on disk already matches the release:
    // the record is compared, not just the file. Digests are compared as text, so capital letters
    // count as a difference.
    const struct {
        const char* name;
        Component component;
        // Shown in brackets when the component is up to date; without an id the line has "-".
        std::optional<std::string> id;
        std::string key;
        // Backslashes are read as folder separators: "jre\bin\java" is looked up and logged as
        // W/jre/bin/java.
        std::string target; // work-relative, as the manifest gives it
        // The digest from installed.json; empty means there is no entry for this component.
        std::optional<std::string> recorded;
        OnDisk onDisk;
        bool expected;
        // "indirilecek" means will be downloaded. "yeniden indirilecek", downloaded again, is used
        // where a file is there but is empty or has other content.
        std::string line; // "W" stands for the work directory
    } cases[] = {
        {"no record", Component::Runtime, "17", "runtime", "jre/bin/java", std::nullopt, OnDisk::OneByte, true,
         "runtime: installed.json kaydı yok \u2192 indirilecek."},
        {"digest changed, recorded one first", Component::App, "2.0", "app", "lib/app.jar", kOld, OnDisk::OneByte, true,
         "app: sha256 değişmiş (" + kOld + " \u2192 " + kNew + ") \u2192 indirilecek."},
        {"comparison is exact text", Component::App, "2.0", "app", "lib/app.jar", std::string(kNew.size(), 'A'),
         OnDisk::OneByte, true,
         "app: sha256 değişmiş (" + std::string(64, 'A') + " \u2192 " + kNew + ") \u2192 indirilecek."},
        {"target missing", Component::Runtime, "17", "runtime", "jre/bin/java", kNew, OnDisk::Nothing, true,
         "runtime: hedef diskte yok (W/jre/bin/java) \u2192 indirilecek."},
        {"target is a directory", Component::Driver, "k1", "driver", "surucu/libkart.so", kNew, OnDisk::Directory, true,
         "driver: hedef diskte yok (W/surucu/libkart.so) \u2192 indirilecek."},
        {"target empty", Component::App, "2.0", "app", "lib/app.jar", kNew, OnDisk::Empty, true,
         "app: hedef 0 bayt (W/lib/app.jar) \u2192 yeniden indirilecek."},
        {"up to date; the file on disk matches its record", Component::Driver, "k1", "driver", "surucu/libkart.so",
         kNew, OnDisk::OneByte, false, "driver: güncel (k1) \u2192 atlanıyor."},
        {"jar changed on disk", Component::App, "2.0", "app", "lib/app.jar", kNew, OnDisk::ChangedByte, true,
         "app: diskteki dosya installed.json ile uyuşmuyor (diskte " + kChanged + ", kayıtta " + kNew +
             ") \u2192 yeniden indirilecek."},
        {"driver changed on disk", Component::Driver, "k1", "driver", "surucu/libkart.so", kNew, OnDisk::ChangedByte,
         true,
         "driver: diskteki dosya installed.json ile uyuşmuyor (diskte " + kChanged + ", kayıtta " + kNew +
             ") \u2192 yeniden indirilecek."},
        {"runtime record is the archive's digest: the executable is not hashed", Component::Runtime, "17", "runtime",
         "jre/bin/java", kNew, OnDisk::ChangedByte, false, "runtime: güncel (17) \u2192 atlanıyor."},
        {"up to date without id", Component::App, std::nullopt, "app", "lib/app.jar", kNew, OnDisk::OneByte, false,
         "app: güncel (-) \u2192 atlanıyor."},
        {"backslash target", Component::Runtime, "17", "runtime", "jre\\bin\\java", kNew, OnDisk::OneByte, false,
         "runtime: güncel (17) \u2192 atlanıyor."},
        {"backslash target missing", Component::Runtime, "17", "runtime", "jre\\bin\\java", kNew, OnDisk::Nothing, true,
         "runtime: hedef diskte yok (W/jre/bin/java) \u2192 indirilecek."},
    };
    for (const auto& c : cases) {
        TempDir work;
        // On POSIX a backslash is an ordinary character in a name, so the file is created under
        // the slashed path. The call below still gets c.target unchanged.
        std::string slashed = c.target;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        switch (c.onDisk) {
        case OnDisk::Nothing:
            break;
        case OnDisk::Empty:
            writeFile(work / slashed, "");
            break;
        case OnDisk::OneByte:
            writeFile(work / slashed, "x");
            break;
        case OnDisk::Directory:
            // A folder in the target's place counts as a missing target, not as an empty one.
            std::filesystem::create_directories(work / slashed);
            break;
        case OnDisk::ChangedByte:
            writeFile(work / slashed, "y");
            break;
        }
        RecordingReporter reporter;
        EXPECT_EQ(updateRequired(artifact(c.component, c.id), c.target, c.key, c.recorded, work.path(), reporter),
                  c.expected)
            << c.name;
        const std::string line = std::regex_replace(c.line, std::regex("W/"), work.path().string() + "/");
        // Compares the whole list, so a second line would fail the case as well.
        EXPECT_EQ(reporter.lines(), std::vector<std::string>{line}) << c.name;
    }
}

TEST(UpdateRequired, FileSystemErrorWhileTestingTheTargetGoesUp) {
    TempDir work;
    std::filesystem::create_directory_symlink("loop", work / "loop"); // stat gives ELOOP
    RecordingReporter reporter;
    // An error other than "not found" is not taken for a missing target. It reaches the caller,
    // and no decision is logged.
    EXPECT_THROW(updateRequired(artifact(Component::App, "2.0"), "loop/app.jar", "app", kNew, work.path(), reporter),
                 std::filesystem::filesystem_error);
    EXPECT_EQ(reporter.lines(), std::vector<std::string>{});
}

// The runtime's record holds its archive's digest; its tree is proven by the seal made when it was installed.
TEST(RuntimeUpdateRequired, TheTreeAgainstItsSeal) {
    namespace fs = std::filesystem;
    RuntimeArtifact runtime;
    runtime.component = Component::Runtime;
    runtime.id = "17";
    runtime.sha256 = kNew;
    // This is the target that the record's check looks for, before the seal is considered.
    runtime.executable = "jre/bin/java";
    // The seal lists two files, so a new file beside them changes nothing. "MODULES" has the same
    // 7 bytes in length as "modules", so its case is found by content. A missing executable is
    // sealed too, but the earlier check gives the reason.
    const struct {
        const char* name;
        bool sealed; // the record holds the seal made below
        std::function<void(const fs::path&)> change;
        bool expected;
        std::string line; // "W" stands for the work directory
    } cases[] = {
        {"intact", true, [](const fs::path&) {}, false, "runtime: güncel (17) \u2192 atlanıyor."},
        {"a file added beside", true, [](const fs::path& w) { writeFile(w / "jre/lib/new.so", "n"); }, false,
         "runtime: güncel (17) \u2192 atlanıyor."},
        {"record written before seals", false, [](const fs::path&) {}, true,
         "runtime: installed.json kaydında mühür yok \u2192 yeniden indirilecek."},
        {"modules missing", true, [](const fs::path& w) { fs::remove(w / "jre/lib/modules"); }, true,
         "runtime: mühürlü dosya farklı (W/jre/lib/modules: yok) \u2192 yeniden indirilecek."},
        {"a changed file", true, [](const fs::path& w) { writeFile(w / "jre/lib/modules", "MODULES"); }, true,
         "runtime: mühürlü dosya farklı (W/jre/lib/modules: içeriği farklı) \u2192 yeniden indirilecek."},
        {"executable missing: the record's check comes first", true,
         [](const fs::path& w) { fs::remove(w / "jre/bin/java"); }, true,
         "runtime: hedef diskte yok (W/jre/bin/java) \u2192 indirilecek."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        writeFile(work / "jre/bin/java", "x");
        writeFile(work / "jre/lib/modules", "modules");
        // Made before the change, so it stands for the tree as it was installed.
        const std::string seal =
            writeSeal(work.path(), "jre", describeFiles(work.path(), {"jre/bin/java", "jre/lib/modules"}));
        c.change(work.path());
        // The record says "16" while the release is "17", yet the intact tree is up to date: the
        // equal digest decides, and the line shows the release's id.
        InstalledRuntime installed{"16", "jre/bin/java", kNew, std::nullopt};
        // Without a seal the tree cannot be proven, so a download is asked for even though its
        // files are intact.
        if (c.sealed)
            installed.seal = seal;
        RecordingReporter reporter;
        EXPECT_EQ(runtimeUpdateRequired(runtime, installed, work.path(), reporter), c.expected);
        const std::string line = std::regex_replace(c.line, std::regex("W/"), work.path().string() + "/");
        EXPECT_EQ(reporter.lines(), std::vector<std::string>{line});
    }
}

} // namespace
} // namespace velaron

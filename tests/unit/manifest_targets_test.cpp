// Installed files may not take the place of the updater's own files or live inside the runtime's folder.
#include "core/errors.h"
#include "core/own_files.h"
#include "core/platform.h"
#include "core/release/manifest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace velaron {
namespace {

// Taken from the build, so that releaseFor(kPlatformKey) finds an entry on whichever platform the
// tests run.
const std::string kOurs(kPlatformKey);
// The beginning of the field path in the refusal messages, as in P + ".app.file".
const std::string P = "platforms." + kOurs;
// 64 hex digits, the length the reader demands. No content with this digest has to exist, since
// the manifests are parsed here and nothing is downloaded.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The name of the path member is a parameter because it differs: "file" for app and driver,
// "executable" for the runtime. The other values are plain valid ones, so that the path alone
// decides the outcome.
Json artifact(const std::string& pathKey, const std::string& path) {
    return Json{{"url", "https://updates.example.com/x"}, {"size", 10}, {"sha256", kDigest}, {pathKey, path}};
}

// Gives one string for both endings: "accepted as " with the path as stored, or the message of the
// refusal. For "runtime" the value is ignored and the executable is the path under test; for app
// and driver the executable decides which top folder is closed to them.
std::string outcome(const std::string& component, const std::string& value, const std::string& executable) {
    Json entry = Json{{"app", artifact("file", "app/signer.jar")},
                      {"runtime", artifact("executable", executable)},
                      {"driver", artifact("file", "driver/libpkcs11.so")}};
    // The runtime already has its path from executable; without this condition it would get a
    // "file" member as well.
    if (component != "runtime")
        entry[component]["file"] = value;
    try {
        // The entry is written out and read back as text, so the whole reader runs and not just
        // the path check.
        const auto manifest = VersionManifest::parse(Json{{"platforms", Json{{kOurs, entry}}}}.dump());
        const auto& release = manifest.releaseFor(kPlatformKey);
        // The driver is optional in a release, but the entry built above has one, so the last
        // branch can dereference it.
        return "accepted as " + (component == "app"       ? release.app.file
                                 : component == "runtime" ? release.runtime.executable
                                                          : release.driver->file);
    } catch (const ManifestFormatException& e) {
        return e.what();
    }
}

TEST(ManifestTargets, OwnFilesAndTheRuntimeFolderAreRefused) {
    // The quoted value is the trimmed text with its backslashes kept: " .\installed.json " is
    // reported as ".\installed.json".
    const auto own = [](const std::string& component, const std::string& value) {
        return P + "." + component + ".file güncelleyicinin kendi dosyalarından birini gösteremez (bulunan: \"" +
               value + "\").";
    };
    // top is the first segment of the executable with a leading "./" left out, so "./jre/bin/java"
    // gives "jre". An executable without a folder, "java", is itself the top name and closes that
    // name to the app.
    const auto inRuntime = [](const std::string& component, const std::string& top, const std::string& value) {
        return P + "." + component + ".file çalışma ortamı dizini \"" + top + "\" içinde olamaz (bulunan: \"" + value +
               "\").";
    };
    // A fixed name such as updater.log counts as the first segment, which is why "lib/updater.log"
    // passes. The ".part" and tagged ".aside" endings count in the last segment too, so
    // "lib/signer.part" is refused, while "lib/x.12-ab.aside/signer.jar" has the ending on a
    // middle folder and passes. The tag before ".aside" must look like "12-ab": neither
    // "signer.aside" nor "signer.jar.x.aside" has one.
    const struct {
        std::string component;
        std::string value;
        std::string executable; // the runtime's
        std::string expected;
    } cases[] = {
        {"app", "installed.json", "jre/bin/java", own("app", "installed.json")},
        {"app", "updater.lock", "jre/bin/java", own("app", "updater.lock")},
        {"app", "updater.log", "jre/bin/java", own("app", "updater.log")},
        {"app", "rollout-number.txt", "jre/bin/java", own("app", "rollout-number.txt")},
        {"app", "release-failed.json", "jre/bin/java", own("app", "release-failed.json")},
        {"driver", "signer-stderr.log", "jre/bin/java", own("driver", "signer-stderr.log")},
        {"app", "previous-release/files/app", "jre/bin/java", own("app", "previous-release/files/app")},
        {"app", "previous-release.new/x.jar", "jre/bin/java", own("app", "previous-release.new/x.jar")},
        {"runtime", "", "previous-release/bin/java",
         P + ".runtime.executable güncelleyicinin kendi dosyalarından birini gösteremez (bulunan: "
             "\"previous-release/bin/java\")."},
        {"runtime", "", "rollout-number.txt/bin/java",
         P + ".runtime.executable güncelleyicinin kendi dosyalarından birini gösteremez (bulunan: "
             "\"rollout-number.txt/bin/java\")."},
        {"app", "./updater.lock", "jre/bin/java", own("app", "./updater.lock")},
        {"app", " .\\installed.json ", "jre/bin/java", own("app", ".\\installed.json")},
        {"app", "updater.lock/signer.jar", "jre/bin/java", own("app", "updater.lock/signer.jar")},
        {"app", "signer.jar.part", "jre/bin/java", own("app", "signer.jar.part")},
        {"app", "lib/signer.part", "jre/bin/java", own("app", "lib/signer.part")},
        {"app", "runtime-download.zip", "jre/bin/java", own("app", "runtime-download.zip")},
        {"app", "runtime-download.123-abc.zip", "jre/bin/java", own("app", "runtime-download.123-abc.zip")},
        {"app", "runtime-staging.1-a/x.jar", "jre/bin/java", own("app", "runtime-staging.1-a/x.jar")},
        {"app", "runtime-aside.1-a.jre/x.jar", "jre/bin/java", own("app", "runtime-aside.1-a.jre/x.jar")},
        // Would be deleted by the next start's clean-up, and downloaded again on every start.
        {"app", "runtime-retired.1/signer.jar", "jre/bin/java", own("app", "runtime-retired.1/signer.jar")},
        {"driver", "runtime-retired.1-a.jre/lib.so", "jre/bin/java", own("driver", "runtime-retired.1-a.jre/lib.so")},
        {"runtime", "", "runtime-retired.1-a.jre/bin/java",
         P + ".runtime.executable güncelleyicinin kendi dosyalarından birini gösteremez (bulunan: "
             "\"runtime-retired.1-a.jre/bin/java\")."},
        // The kept trusted key statement: a release that replaced it would choose its own keys.
        {"app", "release-keys-trusted.json", "jre/bin/java", own("app", "release-keys-trusted.json")},
        {"app", "release-keys-trusted.json/x.jar", "jre/bin/java", own("app", "release-keys-trusted.json/x.jar")},
        {"driver", "updater.log", "jre/bin/java", own("driver", "updater.log")},
        {"driver", "lib.so.part", "jre/bin/java", own("driver", "lib.so.part")},
        // A replaced file set aside: the next start deletes it or puts it back over its owner.
        {"app", "signer.jar.12-ab.aside", "jre/bin/java", own("app", "signer.jar.12-ab.aside")},
        {"driver", "lib/libpkcs11.so.3-f.aside", "jre/bin/java", own("driver", "lib/libpkcs11.so.3-f.aside")},
        {"app", "lib/signer.jar.12-AB.ASIDE", "jre/bin/java", own("app", "lib/signer.jar.12-AB.ASIDE")},
        {"app", "jre/signer.jar", "jre/bin/java", inRuntime("app", "jre", "jre/signer.jar")},
        {"app", "./jre/lib/signer.jar", "./jre/bin/java", inRuntime("app", "jre", "./jre/lib/signer.jar")},
        {"app", "jre\\bin\\signer.jar", "jre/bin/java", inRuntime("app", "jre", "jre\\bin\\signer.jar")},
        {"driver", "jdk-17/lib/libpkcs11.so", "jdk-17/bin/java",
         inRuntime("driver", "jdk-17", "jdk-17/lib/libpkcs11.so")},
        {"app", "java", "java", inRuntime("app", "java", "java")},
        // The runtime's top folder is swapped as a whole: it may not be one of the updater's own names.
        {"runtime", "", "installed.json/bin/java",
         P + ".runtime.executable güncelleyicinin kendi dosyalarından birini gösteremez (bulunan: "
             "\"installed.json/bin/java\")."},
        {"runtime", "", "./updater.log/bin/java",
         P + ".runtime.executable güncelleyicinin kendi dosyalarından birini gösteremez (bulunan: "
             "\"./updater.log/bin/java\")."},
        {"runtime", "", "runtime-staging.1-a/bin/java",
         P + ".runtime.executable güncelleyicinin kendi dosyalarından birini gösteremez (bulunan: "
             "\"runtime-staging.1-a/bin/java\")."},
        {"runtime", "", "jre/bin/java", "accepted as jre/bin/java"},
        {"runtime", "", "runtime/bin/java", "accepted as runtime/bin/java"},
        // Names that only look alike stay allowed.
        {"app", "lib/updater.log", "jre/bin/java", "accepted as lib/updater.log"},
        {"app", "installed.json.jar", "jre/bin/java", "accepted as installed.json.jar"},
        {"app", "runtime-retired", "jre/bin/java", "accepted as runtime-retired"},
        {"app", "release-keys-2.json", "jre/bin/java", "accepted as release-keys-2.json"},
        {"app", "part", "jre/bin/java", "accepted as part"},
        {"app", "jre2/signer.jar", "jre/bin/java", "accepted as jre2/signer.jar"},
        {"app", "runtime-download.zip.jar", "jre/bin/java", "accepted as runtime-download.zip.jar"},
        {"app", "-x.jar", "jre/bin/java", "accepted as -x.jar"},
        {"app", "signer.aside", "jre/bin/java", "accepted as signer.aside"},
        {"app", "signer.jar.x.aside", "jre/bin/java", "accepted as signer.jar.x.aside"},
        {"app", "lib/x.12-ab.aside/signer.jar", "jre/bin/java", "accepted as lib/x.12-ab.aside/signer.jar"},
        {"driver", "bin/jre/lib.so", "jre/bin/java", "accepted as bin/jre/lib.so"},
    };
    // The stream after the check prints component, path and runtime, because the rows have no name
    // of their own.
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.component, c.value, c.executable), c.expected)
            << c.component << ".file = " << c.value << ", runtime " << c.executable;
}

// On a case-insensitive volume (macOS by default) "Updater.LOCK" is the lock: every own name is refused in any
// mix of cases, as the file of either component and as the runtime's top folder.
TEST(ManifestTargets, OwnNamesAreRefusedInAnyCase) {
    // Names that carry a varying tag are represented by the sample tag 7-b. The literals are spelt
    // out here, and the last check of this test ties "release-accepted.txt" to
    // kAcceptedReleaseName.
    const std::string ownNames[] = {"installed.json",
                                    "updater.lock",
                                    "updater.log",
                                    "release-accepted.txt",
                                    "signer.jar.part",
                                    "runtime-download.zip",
                                    "runtime-download.7-b.zip",
                                    "runtime-staging.7-b",
                                    "runtime-aside.7-b.jre",
                                    "runtime-retired.7-b.jre",
                                    "release-keys-trusted.json",
                                    "release-trial.json",
                                    "signer.jar.7-b.aside"};
    // Upper-cases every second character, starting with the first or the second: "updater.lock"
    // becomes "UpDaTeR.LoCk" with true and "uPdAtEr.lOcK" with false.
    const auto mixed = [](std::string name, bool upperFirst) {
        // toupper needs a value that fits in an unsigned char, hence the cast before the call.
        // Dots, digits and dashes come back unchanged.
        for (std::size_t i = 0; i < name.size(); ++i)
            if ((i % 2 == 0) == upperFirst)
                name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
        return name;
    };
    for (const auto& name : ownNames) {
        // The name as it stands plus both alternations, so each letter is tried in upper and in
        // lower case.
        for (const auto& written : {name, mixed(name, true), mixed(name, false)}) {
            // Adds the spelling to the failure output of the checks in this round; the EXPECT_TRUE
            // below would otherwise print only its expression.
            SCOPED_TRACE(written);
            // Asks the name rule directly before the manifest is involved, so a failure shows
            // whether the rule itself or its use in the reader has changed.
            EXPECT_TRUE(isUpdaterOwnName(written));
            // The runtime is not in this list because its path sits in another member; it is
            // checked after the loop.
            for (const std::string component : {"app", "driver"}) {
                // The expected message quotes the mixed case as written: the comparison ignores
                // case, but the reported text must not be lower-cased.
                EXPECT_EQ(outcome(component, written, "jre/bin/java"),
                          P + "." + component +
                              ".file güncelleyicinin kendi dosyalarından birini gösteremez (bulunan: "
                              "\"" +
                              written + "\").");
                // The own name used as a folder. For the ".part" and ".aside" samples this shows
                // that the first segment is tested as well as the last one.
                EXPECT_EQ(outcome(component, written + "/x.jar", "jre/bin/java"),
                          P + "." + component +
                              ".file güncelleyicinin kendi dosyalarından birini gösteremez (bulunan: "
                              "\"" +
                              written + "/x.jar\").");
            }
            // The value argument is empty because outcome() ignores it for the runtime.
            EXPECT_EQ(outcome("runtime", "", written + "/bin/java"),
                      P + ".runtime.executable güncelleyicinin kendi dosyalarından birini gösteremez (bulunan: \"" +
                          written + "/bin/java\").");
        }
    }
    // The record's own name is where the run keeps it.
    EXPECT_EQ(kAcceptedReleaseName, "release-accepted.txt");
}

} // namespace
} // namespace velaron

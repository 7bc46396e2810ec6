// Every kind of component in the table reaches each place that treats the components alike: the release reader,
// installed.json, the failed-release record, the kept release, the journal entry and the installation proof. A kind
// left out of one of them would install, then be forgotten by the record that should name it.
#include "core/component.h"
#include "core/digest.h"
#include "core/errors.h"
#include "core/housekeeping/system_journal.h"
#include "core/install/kept_release.h"
#include "core/own_files.h"
#include "core/platform.h"
#include "core/release/manifest.h"
#include "core/state/failed_release.h"
#include "core/state/installation_proof.h"
#include "core/state/installed_state.h"
#include "core/state/runtime_seal.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace velaron {
namespace {

using namespace testing;

const UtcTime kNow = *parseRfc3339Utc("2026-12-16T02:00:00Z");
const std::string kOurs(kPlatformKey);

std::size_t rowOf(const ComponentKind& kind) {
    return static_cast<std::size_t>(&kind - kComponents.data());
}

// A digest and an id no other kind shares. A file's digest is that of its content, its key; the runtime's is its
// archive's, never read back.
std::string digestOf(const ComponentKind& kind) {
    if (kind.component == Component::Runtime)
        return std::string(64, 'a');
    Sha256 digest;
    digest.update(kind.key, std::char_traits<char>::length(kind.key));
    return digest.hex();
}
std::string idOf(const ComponentKind& kind) {
    return std::string(kind.key) + "-id-" + std::to_string(rowOf(kind));
}

// The runtime is an unpacked tree named by its executable; every other kind is one file.
const char* pathKeyOf(const ComponentKind& kind) {
    return kind.component == Component::Runtime ? "executable" : "file";
}
std::string pathOf(const ComponentKind& kind) {
    return kind.component == Component::Runtime ? "jre/bin/java" : std::string("files/") + kind.key + ".bin";
}

Json releaseDocument(const ComponentKind* changed = nullptr) {
    Json platform = Json::object();
    for (const ComponentKind& kind : kComponents) {
        Json entry = Json::object();
        entry["id"] = idOf(kind);
        entry["url"] = std::string("https://updates.example.com/") + kind.key;
        entry["size"] = 1000;
        entry["sha256"] = &kind == changed ? std::string(64, 'f') : digestOf(kind);
        entry[pathKeyOf(kind)] = pathOf(kind);
        platform[kind.key] = entry;
    }
    Json document = Json::object();
    document["schemaVersion"] = 1;
    document["platforms"][kOurs] = platform;
    return document;
}

PlatformRelease releaseOf(const Json& document) {
    return VersionManifest::fromJson(document).releaseFor(kPlatformKey);
}

// installed.json as a run writes it, naming every kind, and the files it names in place: each file with its
// recorded digest, the runtime's tree sealed.
void installEveryKind(const std::filesystem::path& workDir) {
    Json record = Json::object();
    record["schemaVersion"] = 1;
    for (const ComponentKind& kind : kComponents) {
        std::filesystem::create_directories((workDir / pathOf(kind)).parent_path());
        writeFile(workDir / pathOf(kind), kind.key);
        record[kind.key] = {{"id", idOf(kind)}, {pathKeyOf(kind), pathOf(kind)}, {"sha256", digestOf(kind)}};
        if (kind.component == Component::Runtime)
            record[kind.key]["seal"] = writeSeal(workDir, "jre", describeFiles(workDir, {pathOf(kind)}));
    }
    writeFile(InstalledState::pathIn(workDir), record.dump(2));
}

class ComponentTableTest : public WorkFolderTest {};

TEST_F(ComponentTableTest, EveryKindIsReadRecordedKeptAndReported) {
    const PlatformRelease release = releaseOf(releaseDocument());
    installEveryKind(work.path());
    const InstalledState installed = InstalledState::load(work.path());
    const Json saved = Json::parse(installed.toJsonText());
    const Json digests = digestsOf(release).toJson();
    recordFailedRelease(work.path(), digestsOf(release), kNow);

    ReplacedComponents every;
    for (const ComponentKind& kind : kComponents)
        every.insert(kind.component);
    ASSERT_TRUE(keepInstalledAside(work.path(), installed, every, reporter));

    RunReport report;
    for (const ComponentKind& kind : kComponents)
        if (const auto id = installed.idOf(kind.component))
            report.ids[kind.component] = *id;
    const auto fields = systemLogFields(report);
    ASSERT_EQ(proveInstallation(work.path(), installed).defect, std::nullopt);

    for (const ComponentKind& kind : kComponents) {
        SCOPED_TRACE(kind.key);
        // The release reader.
        const ReleaseArtifact* artifact = release.artifact(kind.component);
        ASSERT_NE(artifact, nullptr);
        EXPECT_EQ(artifact->component, kind.component);
        EXPECT_EQ(artifact->sha256, digestOf(kind));
        EXPECT_EQ(artifact->id, idOf(kind));
        Json without = releaseDocument();
        without["platforms"][kOurs].erase(kind.key);
        if (kind.required)
            EXPECT_THROW(releaseOf(without), ManifestFormatException);
        else
            EXPECT_EQ(releaseOf(without).artifact(kind.component), nullptr);

        // installed.json, read and written again.
        EXPECT_EQ(installed.digestOf(kind.component), digestOf(kind));
        EXPECT_EQ(installed.idOf(kind.component), idOf(kind));
        ASSERT_TRUE(saved.contains(kind.key));
        EXPECT_EQ(saved[kind.key]["sha256"], digestOf(kind));

        // The failed-release record: it names the kind, and a release that differs only there is another one.
        EXPECT_EQ(digests.value(kind.key, ""), digestOf(kind));
        EXPECT_EQ(checkFailedRelease(work.path(), release, installed, kNow).verdict,
                  FailedReleaseCheck::Verdict::Refused);
        EXPECT_EQ(checkFailedRelease(work.path(), releaseOf(releaseDocument(&kind)), installed, kNow).verdict,
                  FailedReleaseCheck::Verdict::None);

        // The kept release holds what the run replaces.
        EXPECT_TRUE(std::filesystem::exists(work / kKeptReleaseName / "files" / kind.key));

        // The journal entry names the installed id.
        EXPECT_TRUE(std::ranges::any_of(fields, [&](const auto& field) { return field.second == idOf(kind); }));

        // The proof looks at it: the installation with its file changed is not started.
        writeFile(work / pathOf(kind), "changed");
        EXPECT_NE(proveInstallation(work.path(), installed).defect, std::nullopt);
        writeFile(work / pathOf(kind), kind.key);
    }
}

} // namespace
} // namespace velaron

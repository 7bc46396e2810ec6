// The publisher's generator, run as the real program; its output must be what the updater accepts.
#include "core/digest.h"
#include "core/manifest.h"
#include "core/process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace velaron;
using namespace velaron::testing;

namespace {

class ManifestGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir / "signer.jar", "jar bytes");
        writeFile(dir / "runtime.zip", "zip bytes!");
        writeFile(dir / "driver.so", "driver");
    }

    ProcessResult generate(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--version-manifest",
                                         "--base-url",
                                         "https://dagitim.velaron.example/imza/",
                                         "--app",
                                         (dir / "signer.jar").string(),
                                         "--runtime",
                                         (dir / "runtime.zip").string(),
                                         "--runtime-exec",
                                         "jre/bin/java",
                                         "--output",
                                         output.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return runProcess(VELARON_MANIFEST_GENERATOR, args);
    }

    TempDir dir;
    std::filesystem::path output = dir / "version.json";
};

TEST_F(ManifestGeneratorTest, WritesWhatTheUpdaterAccepts) {
    const auto result =
        generate({"--os", "linux", "--app-id", "2.1.0", "--app-file", "app/signer.jar", "--runtime-id", "17.0.15",
                  "--driver", (dir / "driver.so").string(), "--driver-file", "drivers/driver.so"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const auto text = readFile(output);
    const auto manifest = VersionManifest::parse(text);
    const auto& release = manifest.releaseFor("linux");
    EXPECT_EQ(release.app.id, "2.1.0");
    EXPECT_EQ(release.app.url, "https://dagitim.velaron.example/imza/signer.jar");
    EXPECT_EQ(release.app.size, 9);
    EXPECT_EQ(release.app.sha256, sha256File(dir / "signer.jar"));
    EXPECT_EQ(release.app.file, "app/signer.jar");
    EXPECT_EQ(release.runtime.executable, "jre/bin/java");
    EXPECT_EQ(release.runtime.size, 10);
    ASSERT_TRUE(release.driver);
    EXPECT_EQ(release.driver->file, "drivers/driver.so");
    // Two-blank indentation, schemaVersion first.
    EXPECT_EQ(text.rfind("{\n  \"schemaVersion\": 1,\n  \"platforms\": {\n    \"linux\": {\n      \"app\": {\n", 0), 0u)
        << text;
}

TEST_F(ManifestGeneratorTest, UpdatesOnlyTheGivenPlatformAndKeepsTheOrder) {
    ASSERT_EQ(generate({"--os", "windows", "--runtime-exec", "jre/bin/java.exe"}).exitCode, 0);
    ASSERT_EQ(generate({"--os", "macos"}).exitCode, 0);
    ASSERT_EQ(generate({"--os", "linux"}).exitCode, 0);
    const auto before = Json::parse(readFile(output));

    writeFile(dir / "signer.jar", "a newer jar");
    ASSERT_EQ(generate({"--os", "macos", "--app-id", "3"}).exitCode, 0);
    const auto after = Json::parse(readFile(output));

    std::vector<std::string> keys;
    for (const auto& [key, value] : after["platforms"].items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"windows", "macos", "linux"}));
    EXPECT_EQ(after["platforms"]["windows"], before["platforms"]["windows"]);
    EXPECT_EQ(after["platforms"]["linux"], before["platforms"]["linux"]);
    EXPECT_EQ(after["platforms"]["macos"]["app"]["id"], "3");
    EXPECT_EQ(after["platforms"]["macos"]["app"]["sha256"], sha256File(dir / "signer.jar"));
}

TEST_F(ManifestGeneratorTest, RefusesBadInputAndWritesNothing) {
    struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string error;
    } cases[] = {
        {"missing file",
         {"--os", "linux", "--app", (dir / "yok.jar").string()},
         1,
         "HATA: Dosya bulunamadı: " + (dir / "yok.jar").string() + "\n"},
        {"unsafe relative path",
         {"--os", "linux", "--app-file", "../disari.jar"},
         1,
         "HATA: Üretilen version.json güncelleyici tarafından reddedilir: platforms.linux.app.file üst dizine "
         "çıkan \"..\" segmenti içeremez (bulunan: \"../disari.jar\").\n"},
        {"absolute runtime path",
         {"--os", "linux", "--runtime-exec", "/usr/bin/java"},
         1,
         "HATA: Üretilen version.json güncelleyici tarafından reddedilir: platforms.linux.runtime.executable göreli "
         "bir yol olmalı; \"/\" veya \"\\\" ile başlayamaz (bulunan: \"/usr/bin/java\").\n"},
        {"plain http base",
         {"--os", "linux", "--base-url", "http://dagitim.velaron.example"},
         1,
         "HATA: --base-url bir https adresi olmalı (bulunan: \"http://dagitim.velaron.example\").\n"},
        {"no platform key", {}, 2, "HATA: --os seçeneği gerekli.\n"},
    };
    for (const auto& c : cases) {
        const auto result = generate(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(result.standardError.substr(0, c.error.size()), c.error) << c.name;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.name;
    }
}

} // namespace

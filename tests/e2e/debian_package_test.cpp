// The Debian package as an administrator gets it: packed with the build's own CPack configuration, unpacked
// into a temporary root with dpkg-deb, and the installed program started through its link in usr/bin against
// nginx serving the demo release.
#include "core/digest.h"
#include "core/platform.h"
#include "core/release/address_list.h"
#include "core/release/manifest.h"
#include "core/release/release_freshness.h"
#include "core/settings/settings_keys.h"
#include "support/demo_release.h"
#include "support/elf_hardening.h"
#include "support/https_server.h"
#include "support/minisign_tool.h"
#include "support/nginx_server.h"
#include "support/program.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

// Both folders are compiled in: the packages are packed from the build tree and their files
// compared with the source tree, so the test needs both trees in place when it runs.
const std::filesystem::path kBuild = VELARON_BINARY_DIR;
const std::filesystem::path kSource = VELARON_SOURCE_DIR;
const std::string kPlatform(kPlatformKey);
const std::string kProgram = "Velaron_e_Imza_Guncelleyici";
// Kept relative because it is joined to an unpacked root. With a leading slash, operator/ would
// drop the root and the checks would look at the machine's own /usr.
const std::filesystem::path kPrivateDir = "usr/lib/velaron-e-imza-guncelleyici";

// Package names as dpkg prints them in a Depends field, version constraints left out.
std::set<std::string> packageNames(const std::string& depends) {
    // Splits at the commas and keeps the first name of each entry: "libfoo (>= 1), libbar |
    // libbaz" gives libfoo and libbar, so an alternative behind "|" is not reported. A line end
    // does not stop a name, so callers pass the field without its newline.
    std::set<std::string> names;
    std::stringstream in(depends);
    std::string entry;
    while (std::getline(in, entry, ',')) {
        const auto start = entry.find_first_not_of(' ');
        // An empty or blank entry, as a doubled comma leaves, has no name to take.
        if (start == std::string::npos)
            continue;
        const auto end = entry.find_first_of(" (|", start);
        names.insert(entry.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return names;
}

// The file names below a folder, relative to it, folders included.
std::set<std::string> treeOf(const std::filesystem::path& dir) {
    // The default iterator lists a symbolic link to a folder without going into it, and throws if
    // the folder is missing. relative() resolves links, so a link would be listed under its
    // target's name.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        names.insert(std::filesystem::relative(entry.path(), dir).string());
    return names;
}

// CPack runs once and leaves both packages in packDir; SetUp then unpacks them afresh for each
// test, the program's into root and the generator's into manifestRoot. The tests read those trees,
// or ask dpkg-deb about the package files themselves. A test may therefore change its tree without
// the others seeing it.
class DebianPackageTest : public ::testing::Test {
protected:
    // Packing takes a while: once for the suite.
    static void SetUpTestSuite() {
        packDir = std::make_unique<TempDir>();
        // The result is only stored here. SetUp checks it, so a failed packing run shows up in
        // each test together with what cpack printed. "-B" sends the packages to the temporary
        // folder instead of the build tree.
        packed = runProgram(
            VELARON_CPACK,
            {"-G", "DEB", "--config", (kBuild / "CPackConfig.cmake").string(), "-B", packDir->path().string()}, 600s);
    }
    static void TearDownTestSuite() { packDir.reset(); }

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on both
        // packages having been unpacked.
        ASSERT_EQ(packed.exitCode, 0) << packed.standardOutput << packed.standardError;
        // Unpacked per test and not per suite: the demo release test writes a settings file into
        // the private folder, which the layout test expects to hold nothing but what was shipped.
        for (const auto& [package, into] : {std::pair{deb(), root}, std::pair{manifestDeb(), manifestRoot}}) {
            ASSERT_TRUE(std::filesystem::is_regular_file(package)) << packed.standardOutput;
            // "-x" only extracts the files: nothing gets installed, no maintainer script runs and
            // dependencies are not checked. The programs started from these trees use the
            // libraries of the test machine.
            const Finished extracted = runProgram("/usr/bin/dpkg-deb", {"-x", package.string(), into.string()}, 120s);
            ASSERT_EQ(extracted.exitCode, 0) << extracted.standardError;
        }
    }

    // The expected file names come from the build configuration, so a package that CPack names
    // differently fails the existence check in SetUp.
    static std::filesystem::path deb() { return packDir->path() / VELARON_DEB_FILE_NAME; }
    static std::filesystem::path manifestDeb() { return packDir->path() / VELARON_MANIFEST_DEB_FILE_NAME; }

    // One control field of a package, as dpkg-deb prints it.
    static std::string field(const std::filesystem::path& package, const std::string& name) {
        // Asked for a single field, dpkg-deb prints the value without the field's name, so callers
        // can compare it directly.
        const Finished shown = runProgram("/usr/bin/dpkg-deb", {"-f", package.string(), name}, 60s);
        // EXPECT and not ASSERT, because a fatal assertion cannot return from a function that has
        // a result. After a failure the caller still gets whatever was printed.
        EXPECT_EQ(shown.exitCode, 0) << shown.standardError;
        std::string value = shown.standardOutput;
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    // Held by pointer so that the folder is created in SetUpTestSuite and let go in
    // TearDownTestSuite, not during static initialisation and program exit.
    static inline std::unique_ptr<TempDir> packDir;
    static inline Finished packed;
    // Must stay declared before root and manifestRoot: members are initialised in order of
    // declaration, and both paths are built from it.
    TempDir temp;
    std::filesystem::path root = temp / "root";
    std::filesystem::path manifestRoot = temp / "manifest-root";
};

TEST_F(DebianPackageTest, DependenciesComeFromTheLinkedLibrariesPlusTheToolsThePackageNames) {
    const Finished info = runProgram("/usr/bin/dpkg-deb", {"-I", deb().string()}, 60s);
    ASSERT_EQ(info.exitCode, 0) << info.standardError;
    // "-I" indents the control fields by one space. Matching the line start as well keeps
    // "Pre-Depends: " from being taken for this field.
    const auto at = info.standardOutput.find("\n Depends: ");
    ASSERT_NE(at, std::string::npos) << info.standardOutput;
    const auto start = at + std::string("\n Depends: ").size();
    // The value runs to the end of its line; start already points behind the label.
    const std::string depends = info.standardOutput.substr(start, info.standardOutput.find('\n', start) - start);
    const auto names = packageNames(depends);

    // Libraries that Debian renamed for 64-bit time carry a "t64" suffix on newer releases.
    const struct {
        const char* package;
        const char* why;
    } cases[] = {
        {"libc6", "every binary"},
        {"libstdc++6", "every binary"},
        {"libqt6core6", "libApp and the program"},
        {"libqt6gui6", "libApp and the program"},
        {"libqt6widgets6", "libApp and the program"},
        {"libcurl4", "the engine library, libAppEngine"},
        {"libssl3", "the engine library, libAppEngine"},
        {"liburiparser1", "the engine library, libAppEngine"},
        {"libarchive13", "the runtime is unpacked with it, in the engine"},
        {"libsystemd0", "each run's outcome goes to the systemd journal"},
        {"qt6-qpa-plugins", "the window needs a platform plug-in"},
        {"libproxy1v5", "the desktop's proxy is read through libproxy"},
        {"libproxy1-plugin-gsettings", "libproxy reads GNOME's proxy setting with it"},
        {"libproxy1-plugin-kconfig", "libproxy reads KDE's proxy setting with it"},
        {"libproxy1-plugin-webkit", "libproxy runs PAC files with it"},
    };
    // The lookup is exact apart from the suffix: "libcurl4" is met by libcurl4 or libcurl4t64, but
    // not by another package whose name merely begins that way.
    for (const auto& c : cases)
        EXPECT_TRUE(names.count(c.package) || names.count(std::string(c.package) + "t64"))
            << c.package << " (" << c.why << ") missing from: " << depends;

    // Only dpkg-shlibdeps writes the lowest libc6 version the binaries need.
    EXPECT_NE(depends.find("libc6 (>= "), std::string::npos) << depends;
}

TEST_F(DebianPackageTest, LaysOutTheProgramBesideLibAppAndItsAssetsWithALinkInUsrBin) {
    const auto link = root / "usr/bin" / kProgram;
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    // The target has to be relative: from usr/bin it leads to usr/lib under the temporary root
    // just as it does under "/". An absolute one would leave the root.
    EXPECT_EQ(std::filesystem::read_symlink(link),
              std::filesystem::path("../lib/velaron-e-imza-guncelleyici") / kProgram);
    EXPECT_EQ(std::filesystem::canonical(link), std::filesystem::canonical(root / kPrivateDir / kProgram));

    // The private folder holds the shipped program, libApp, the engine library it loads and the assets, nothing
    // else (no test variant).
    std::set<std::string> top;
    // Not recursive: what lies inside "assets" is compared separately below.
    for (const auto& entry : std::filesystem::directory_iterator(root / kPrivateDir))
        top.insert(entry.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{kProgram, "assets", "libApp.so", "libAppEngine.so"}));
    // The source's assets, with the publisher's keys given at configure time.
    auto assets = treeOf(kSource / "app/assets");
    std::stringstream keys(VELARON_BUNDLED_KEY_NAMES);
    // Only the key files are added, so the "release-keys" folder entry itself has to come from the
    // source tree. Empty names are skipped, otherwise a stray comma would make the test expect a
    // file called "release-keys/".
    for (std::string name; std::getline(keys, name, ',');)
        if (!name.empty())
            assets.insert("release-keys/" + name);
    EXPECT_EQ(treeOf(root / kPrivateDir / "assets"), assets);
    // Ordinary users start the program, so the execute bit for others matters, not just the
    // owner's.
    const auto program = std::filesystem::status(root / kPrivateDir / kProgram).permissions();
    EXPECT_NE(program & std::filesystem::perms::others_exec, std::filesystem::perms::none);

    // The build tree's run path would work on this machine only: the program looks beside itself, libApp nowhere.
    const struct {
        const char* file;
        const char* runPath;
    } binaries[] = {{"Velaron_e_Imza_Guncelleyici", "[$ORIGIN]"}, {"libApp.so", ""}, {"libAppEngine.so", ""}};
    for (const auto& b : binaries) {
        const Finished dynamic = runProgram("/usr/bin/readelf", {"-d", (root / kPrivateDir / b.file).string()}, 60s);
        ASSERT_EQ(dynamic.exitCode, 0) << dynamic.standardError;
        // Stays empty when readelf lists no run path, which is what the two libraries are expected
        // to have.
        std::string runPath;
        std::stringstream lines(dynamic.standardOutput);
        for (std::string line; std::getline(lines, line);) {
            // The older RPATH tag is refused for all three files: the loader searches it before
            // LD_LIBRARY_PATH, whereas RUNPATH comes after it.
            EXPECT_EQ(line.find("(RPATH)"), std::string::npos) << b.file << ": " << line;
            // readelf prints the value in square brackets, which is why the expected text is
            // "[$ORIGIN]" with them.
            if (const auto at = line.find("Library runpath: "); at != std::string::npos)
                runPath = line.substr(at + std::string("Library runpath: ").size());
        }
        EXPECT_EQ(runPath, b.runPath) << b.file;
    }

    const struct {
        std::filesystem::path installed;
        std::filesystem::path source;
    } cases[] = {
        {"usr/share/applications/velaron-e-imza-guncelleyici.desktop", "host/velaron-e-imza-guncelleyici.desktop"},
        {"usr/share/pixmaps/velaron-e-imza-guncelleyici.png", "app/assets/images/velaron_signer_446x278.png"},
        {kPrivateDir / "assets/trusted-certs/lets-encrypt-r3.pem", "app/assets/trusted-certs/lets-encrypt-r3.pem"},
    };
    // The administrator's folder for the machine-wide settings, empty: a shipped file would be overwritten by
    // the next upgrade.
    const auto settingsFolder = root / "etc/velaron-e-imza-guncelleyici";
    // Fatal, because is_empty() below throws for a folder that does not exist.
    ASSERT_TRUE(std::filesystem::is_directory(settingsFolder));
    EXPECT_TRUE(std::filesystem::is_empty(settingsFolder));
    // The mask keeps the set-id and sticky bits too, so the mode must be exactly 0755: 0700 for
    // the owner, 0050 for the group and 0005 for others.
    EXPECT_EQ(std::filesystem::status(settingsFolder).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);

    for (const auto& c : cases) {
        ASSERT_TRUE(std::filesystem::is_regular_file(root / c.installed)) << c.installed;
        EXPECT_EQ(readFile(root / c.installed), readFile(kSource / c.source)) << c.installed;
    }
}

TEST_F(DebianPackageTest, EveryProgramAndLibraryInBothPackagesIsHardened) {
    const struct {
        std::filesystem::path root;
        std::set<std::string> binaries;
    } packages[] = {
        {root, {kProgram, "libApp.so", "libAppEngine.so"}},
        {manifestRoot, {"velaron-manifest"}},
    };
    for (const auto& p : packages) {
        std::set<std::string> found;
        // Names are collected along with the checks because a loop over no files would pass. The
        // comparison after the loop fails on a missing binary as well as on an unexpected one.
        for (const auto& file : elfFilesBelow(p.root)) {
            found.insert(file.filename().string());
            const auto elf = readElfHardening(file);
            // Joined into one text so that a single failure names all the faults of a file.
            std::string faults;
            for (const auto& fault : hardeningFaults(elf))
                faults += fault + "; ";
            EXPECT_EQ(faults, "") << file;
            // The two compile-time checks apply only where the table of shipped binaries asks for
            // them; a file it does not list gets the general hardening check alone.
            for (const auto& shipped : kShippedBinaries) {
                if (file.filename() != shipped.name)
                    continue;
                if (shipped.fortified)
                    EXPECT_TRUE(elf.fortified) << file << ": no fortified libc call (_FORTIFY_SOURCE)";
                if (shipped.assertions)
                    EXPECT_TRUE(elf.libstdcxxAssertions) << file << ": no libstdc++ assertion (_GLIBCXX_ASSERTIONS)";
            }
        }
        EXPECT_EQ(found, p.binaries);
    }
}

TEST_F(DebianPackageTest, HoldsTheGuidesAnExampleSettingsFileAndTheManualPage) {
    const std::filesystem::path doc = "usr/share/doc/velaron-e-imza-guncelleyici";
    const struct {
        std::filesystem::path installed;
        std::filesystem::path source;
    } cases[] = {
        {doc / "administration.md", "docs/administration.md"},
        {doc / "publishing.md", "docs/publishing.md"},
        {doc / "examples/ayarlar.json", "docs/examples/ayarlar.json"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(std::filesystem::is_regular_file(root / c.installed)) << c.installed;
        EXPECT_EQ(readFile(root / c.installed), readFile(kSource / c.source)) << c.installed;
    }

    // The manual page, compressed as Debian keeps them.
    const auto page = root / "usr/share/man/man1" / (kProgram + ".1.gz");
    ASSERT_TRUE(std::filesystem::is_regular_file(page));
    // The unpacked text is compared, since the compressed bytes can differ with the gzip header
    // and level while the page is the same.
    const Finished unpacked = runProgram("/usr/bin/gzip", {"-dc", page.string()}, 60s);
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.standardError;
    EXPECT_EQ(unpacked.standardOutput, readFile(kSource / "docs" / (kProgram + ".1")));

    // The example is a settings file the updater reads as written: known keys only, its addresses taken.
    const auto example = Json::parse(readFile(root / doc / "examples/ayarlar.json"));
    for (const auto& [key, value] : example.items())
        EXPECT_TRUE(isKnownSettingsKey(key)) << key;
    TempDir program;
    // The settings file is looked up beside the program's path, so a folder with just this file is
    // enough; no program is put there. "none.json" is never created, so the addresses can come
    // from the example alone.
    writeFile(program / "ayarlar.json", readFile(root / doc / "examples/ayarlar.json"));
    std::vector<std::string> logged;
    const auto addresses = okuManifestAdresleri([&](const std::string& line) { logged.push_back(line); },
                                                [&] { return program / kProgram; }, program / "none.json");
    // Compared as a list: the order of the addresses in the example counts too.
    EXPECT_EQ(addresses, (std::vector<std::string>{"https://guncelleme.example.org/imza/version.json",
                                                   "https://yedek.example.org/imza/version.json"}));
}

TEST_F(DebianPackageTest, TheGeneratorsPackageHoldsItAndItsGuide) {
    EXPECT_EQ(field(manifestDeb(), "Package"), "velaron-manifest");
    // The whole tree, folders included, so a file added to this package fails here until it is
    // listed.
    EXPECT_EQ(treeOf(manifestRoot), (std::set<std::string>{"usr", "usr/bin", "usr/bin/velaron-manifest", "usr/share",
                                                           "usr/share/doc", "usr/share/doc/velaron-manifest",
                                                           "usr/share/doc/velaron-manifest/publishing.md"}));
    EXPECT_EQ(readFile(manifestRoot / "usr/share/doc/velaron-manifest/publishing.md"),
              readFile(kSource / "docs/publishing.md"));

    // Its libraries from the binary; the system's certificates for checking mirrors; minisign for signing. No
    // window: none of the toolkit.
    const auto depends = packageNames(field(manifestDeb(), "Depends"));
    for (const std::string package : {"libc6", "libcurl4", "libssl3", "ca-certificates"})
        EXPECT_TRUE(depends.count(package) || depends.count(package + "t64")) << package;
    // Searching inside the name catches libraries such as libqt6core6 as well as qt6-qpa-plugins.
    for (const auto& package : depends)
        EXPECT_EQ(package.find("qt6"), std::string::npos) << package;
    EXPECT_EQ(field(manifestDeb(), "Recommends"), "minisign");

    const Finished help = runProgram(manifestRoot / "usr/bin/velaron-manifest", {"--release", "--help"}, 60s);
    EXPECT_EQ(help.exitCode, 0) << help.standardError;
    // The packaged program runs from its package's place and answers.
    const std::string told = help.standardOutput + help.standardError;
    // Either stream will do for the usage text; the exit code above already shows that the call
    // succeeded.
    EXPECT_NE(told.find("velaron-manifest --release"), std::string::npos) << told;
}

TEST_F(DebianPackageTest, InstalledProgramUpdatesAndStartsASignedDemoReleaseFromNginx) {
    LocalPki::shared().trust();
    NginxServer nginx;
    const DemoRelease demo(nginx, {"1", "1", "1"});
    // Signed as a release engineer signs, with the public key in the settings: the program verifies it.
    std::filesystem::create_directories(temp / "keys");
    const auto keys = makeMinisignKeyPair(temp / "keys", "release");
    // Signed documents carry plausible times: published now, valid for a week.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // Kept as text because the log line checked at the end must repeat the same time.
    const std::string published = formatRfc3339Utc(now);
    Json document = DemoRelease::document({{kPlatform, demo.release()}}, published);
    // Has to be set before publishSigned(): the signature covers the document, so a later change
    // would no longer match it.
    document["expires"] = formatRfc3339Utc(now + std::chrono::days(7));
    demo.publishSigned(document, keys);

    // "ayarlar.json" goes beside the link-resolved program, in the private folder, not in usr/bin.
    const std::string manifestUrl = nginx.url("/version.json");
    Json settings = Json::object();
    settings["manifestUrls"] = Json::array({manifestUrl});
    settings["releaseKeys"] = Json::array({keys.publicKeyText});
    writeFile(root / kPrivateDir / "ayarlar.json", settings.dump());

    // Home and data folder lie in the temporary folder, so the run neither reads nor changes the
    // data of the user who runs the tests, and starts with nothing installed.
    const auto home = temp / "home";
    const auto dataHome = temp / "data";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(dataHome);
    // Started through the link, as a user would. LD_LIBRARY_PATH is searched before the run path,
    // so it is taken out: a libApp.so from the build tree could otherwise be loaded instead of the
    // packaged one. The offscreen platform lets the window open without a display.
    const Finished finished = runProgram(root / "usr/bin" / kProgram, {}, 180s,
                                         {{"HOME", home.string()},
                                          {"XDG_DATA_HOME", dataHome.string()},
                                          {"QT_QPA_PLATFORM", "offscreen"},
                                          {"LD_LIBRARY_PATH", std::nullopt},
                                          {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(finished.exitCode, 0) << finished.standardError;
    // The bundled certificates load from the installed assets.
    EXPECT_EQ(finished.standardError.find("Sertifika yüklenemedi"), std::string::npos) << finished.standardError;

    const auto work = dataHome / std::string(kBundleIdentifier);
    const auto marker = work / "signer-started.txt";
    // The started release runs on its own and may write its marker after the updater has ended.
    // Polls for up to 300 times 50 ms, 15 seconds, and goes on as soon as the file is there.
    for (int i = 0; i < 300 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(50ms);
    // The file can exist a moment before its text is written, so the writer gets a little longer.
    std::this_thread::sleep_for(100ms);
    const std::string text = std::filesystem::exists(marker) ? readFile(marker) : "";
    // Only the first line counts. Without a line end find() gives npos and the whole text is
    // compared; a marker that never appeared leaves an empty text and fails here.
    EXPECT_EQ(text.substr(0, text.find('\n')), "ok") << text;
    EXPECT_TRUE(std::filesystem::is_regular_file(work / "installed.json"));

    const auto lines = logMessages(work / "updater.log");
    // Compares whole messages, so a line with another address, key or time does not count.
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // These three lines show that the address came from the settings file beside the program, that
    // the signature was checked with the key made above, and that the update reached its end. "1
    // adet" is the one address written to the settings.
    for (const std::string& line : {"Güncelleme adresleri ayarlar.json dosyasından okundu (1 adet): " + manifestUrl,
                                    "Sürüm imzası doğrulandı: " + manifestUrl + ".minisig (anahtar " + keys.keyId +
                                        ", yayımlanma " + published + ")",
                                    std::string("Güncelleme tamamlandı! Başlatılıyor...")})
        EXPECT_TRUE(has(line)) << "missing log line: " << line;
}

} // namespace

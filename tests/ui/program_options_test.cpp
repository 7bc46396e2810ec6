// The program users get, asked what it is and how to use it, and started where no display exists: each answers on
// its own without a window, and a missing display is said in one line instead of the toolkit's abort.
#include "core/platform.h"
#include "core/release/address_list.h"
#include "support/minisign_tool.h"
#include "support/program.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <thread>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const fs::path kShippedHost = VELARON_SHIPPED_HOST_EXECUTABLE;
const std::string kNoDisplay = "HATA: Pencerenin açılacağı bir ekran yok (DISPLAY ve WAYLAND_DISPLAY tanımlı değil); "
                               "güncelleyici bir masaüstü oturumunda çalıştırılmalıdır.\n";

class ProgramOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A copy of the program with its assets and two bundled keys (one of them in two files, and a file that
        // holds no key); the App library comes through $ORIGIN/../lib.
        fs::create_directories(bin);
        fs::copy_file(kShippedHost, bin / kShippedHost.filename());
        fs::copy(kShippedHost.parent_path() / "assets", bin / "assets", fs::copy_options::recursive);
        fs::create_directory_symlink(kShippedHost.parent_path().parent_path() / "lib", root / "lib");
        const auto keys = bin / "assets" / "release-keys";
        const auto first = makeMinisignKeyPair(temp / "keys", "first");
        const auto second = makeMinisignKeyPair(temp / "keys", "second");
        fs::copy_file(first.publicKeyFile, keys / "a.pub");
        fs::copy_file(first.publicKeyFile, keys / "a-again.pub");
        fs::copy_file(second.publicKeyFile, keys / "b.pub");
        writeFile(keys / "broken.pub", "untrusted comment: not a key\nAAAA\n");
        fs::create_directories(home);
        fs::create_directories(dataHome);
        fs::create_directories(runtimeDir);
    }

    // No display of any kind: no X server, no Wayland compositor socket, no platform chosen.
    Finished run(const std::vector<std::string>& arguments,
                 std::map<std::string, std::optional<std::string>> changes = {}) {
        std::map<std::string, std::optional<std::string>> environment = {{"HOME", home.string()},
                                                                         {"XDG_DATA_HOME", dataHome.string()},
                                                                         {"DISPLAY", std::nullopt},
                                                                         {"WAYLAND_DISPLAY", std::nullopt},
                                                                         {"QT_QPA_PLATFORM", std::nullopt},
                                                                         {"XDG_SESSION_TYPE", std::nullopt},
                                                                         {"XDG_RUNTIME_DIR", runtimeDir.string()}};
        for (auto& [name, value] : changes)
            environment[name] = value;
        return runProgram(bin / kShippedHost.filename(), arguments, 60s, environment);
    }

    TempDir temp;
    fs::path root = temp / "program";
    fs::path bin = root / "bin";
    fs::path home = temp / "home";
    fs::path dataHome = temp / "data";
    fs::path runtimeDir = temp / "runtime";
};

} // namespace

TEST_F(ProgramOptionsTest, VersionAndHelpAnswerWithoutADisplay) {
    const std::string version = "Velaron_e_Imza_Guncelleyici " + std::string(VELARON_PROJECT_VERSION) +
                                "\nPlatform: " + std::string(kPlatformKey) +
                                "\nGömülü güncelleme adresleri: " + std::to_string(gomulu().size()) +
                                "\nGömülü sürüm anahtarları: 2\n";
    const Finished shown = run({"--version"});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.standardOutput, version);
    EXPECT_EQ(shown.standardError, "");

    const Finished help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.standardError, "");
    EXPECT_TRUE(help.standardOutput.starts_with("Kullanım: Velaron_e_Imza_Guncelleyici [seçenek]\n"))
        << help.standardOutput;
    for (const char* option : {"--check-settings", "--json", "--version", "--help"})
        EXPECT_NE(help.standardOutput.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    // Neither asked for a window or touched the work folder.
    EXPECT_TRUE(fs::is_empty(dataHome));
}

TEST_F(ProgramOptionsTest, WithoutADisplayTheProgramSaysSoAndEndsWithOne) {
    const struct {
        const char* name;
        std::map<std::string, std::optional<std::string>> environment;
    } rows[] = {
        {"no platform chosen", {}},
        {"the X platform chosen", {{"QT_QPA_PLATFORM", "xcb"}}},
        {"the Wayland platform chosen", {{"QT_QPA_PLATFORM", "wayland"}}},
        {"both, Wayland first", {{"QT_QPA_PLATFORM", "wayland;xcb"}}},
        {"a Wayland session whose compositor socket is not there",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-9"}}},
        {"a Wayland session without a runtime folder", {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", ""}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Finished finished = run({}, row.environment);
        EXPECT_EQ(finished.exitCode, 1);
        EXPECT_EQ(finished.standardError, kNoDisplay);
        EXPECT_EQ(finished.standardOutput, "");
        EXPECT_TRUE(fs::is_empty(dataHome));
    }
}

TEST_F(ProgramOptionsTest, APlatformThatNeedsNoDisplayIsLeftToTheToolkit) {
    // The offscreen platform needs no desktop: the program goes past the check, opens its window there and starts
    // its run, whose log shows it got that far. The program is ended when the test ends.
    Program program(bin / kShippedHost.filename(), {},
                    {{"HOME", home.string()},
                     {"XDG_DATA_HOME", dataHome.string()},
                     {"DISPLAY", std::nullopt},
                     {"WAYLAND_DISPLAY", std::nullopt},
                     {"QT_QPA_PLATFORM", "offscreen"},
                     {"XDG_RUNTIME_DIR", runtimeDir.string()}});
    const auto log = dataHome / std::string(kBundleIdentifier) / "updater.log";
    for (int i = 0; i < 600 && !fs::exists(log) && program.running(); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::exists(log));
}

// A build of this tree with a publisher's identity, as docs/publishing.md has the publisher configure it: the
// program it makes says how many built-in addresses and bundled keys it has, goes to exactly those addresses
// in their order when it has no settings file, and its window's chip carries the publisher's domain, read
// from the real program over AT-SPI as a screen reader reads it. Building the program again takes a few
// minutes, so this is the one test that does.
#include "core/platform.h"
#include "core/release/manifest.h"
#include "support/desktop_session.h"
#include "support/minisign_tool.h"
#include "support/nginx_server.h"
#include "support/program.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <thread>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = "Velaron_e_Imza_Guncelleyici";
const std::string kDomain = "imza.example.org";

TEST(PublisherBuild, TheProgramGoesToTheGivenAddressesAndShowsTheGivenDomain) {
    ASSERT_FALSE(std::filesystem::exists("/etc/velaron-e-imza-guncelleyici/ayarlar.json"))
        << "a machine-wide settings file would replace the built-in addresses";
    TempDir temp;
    std::filesystem::create_directories(temp / "keys");
    const auto key = makeMinisignKeyPair(temp / "keys", "publisher");
    // Nothing listens at either address: the run tries both, in order, and shows the error.
    const std::string first = "https://127.0.0.1:" + std::to_string(unusedPort()) + "/imza";
    const std::string second = "https://127.0.0.1:" + std::to_string(unusedPort()) + "/yedek";

    const auto build = temp / "build";
    std::vector<std::string> options = {"-S",
                                        VELARON_SOURCE_DIR,
                                        "-B",
                                        build.string(),
                                        "-G",
                                        VELARON_CMAKE_GENERATOR,
                                        "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                                        "-DVELARON_BUILD_TESTS=OFF",
                                        "-DVELARON_UPDATE_ADDRESSES=" + first + ";" + second,
                                        "-DVELARON_MAKER_DOMAIN=" + kDomain,
                                        "-DVELARON_RELEASE_KEY_FILES=" + key.publicKeyFile.string()};
    if (!std::string(VELARON_CXX_COMPILER_LAUNCHER).empty())
        options.push_back("-DCMAKE_CXX_COMPILER_LAUNCHER=" + std::string(VELARON_CXX_COMPILER_LAUNCHER));
    const Finished configured = runProgram(VELARON_CMAKE_COMMAND, options, 300s);
    ASSERT_EQ(configured.exitCode, 0) << configured.standardOutput << configured.standardError;
    const unsigned jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    const Finished built =
        runProgram(VELARON_CMAKE_COMMAND,
                   {"--build", build.string(), "--target", kProgram, "--parallel", std::to_string(jobs)}, 3600s);
    ASSERT_EQ(built.exitCode, 0) << built.standardOutput << built.standardError;
    const auto program = build / "bin" / kProgram;

    // What a fleet inventory reads: two addresses, the one key bundled beside the program.
    const Finished version = runProgram(program, {"--version"}, 60s, {{"QT_QPA_PLATFORM", std::nullopt}});
    EXPECT_EQ(version.exitCode, 0) << version.standardError;
    EXPECT_NE(version.standardOutput.find("\nGömülü güncelleme adresleri: 2\n"), std::string::npos)
        << version.standardOutput;
    EXPECT_NE(version.standardOutput.find("\nGömülü sürüm anahtarları: 1\n"), std::string::npos)
        << version.standardOutput;
    EXPECT_EQ(readFile(build / "bin/assets/release-keys/publisher.pub"), readFile(key.publicKeyFile));

    // The window under an X server of its own, read by the screen reader, which takes the dialog's "ÇIKIŞ".
    Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "the screen reader needs an X server";
    AccessibilityBus bus(xvfb.display());
    ASSERT_FALSE(bus.address().empty()) << bus.failure();
    const auto listening = temp / "reader-listening";
    Program reader("/usr/bin/python3", {VELARON_SCREEN_READER, "Velaron Signer Güncelleyici", "90", listening.string()},
                   bus.environment());
    for (int i = 0; i < 600 && !std::filesystem::exists(listening) && reader.running(); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(listening)) << "the screen reader did not start";

    auto environment = bus.environment();
    environment["HOME"] = (temp / "home").string();
    environment["XDG_DATA_HOME"] = (temp / "data").string();
    environment["DISPLAY"] = xvfb.display();
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["WAYLAND_DISPLAY"] = std::nullopt;
    std::filesystem::create_directories(temp / "home");
    std::filesystem::create_directories(temp / "data");
    Program run(program, {}, environment);
    const Finished finished = run.wait(120s);
    const Finished heard = reader.wait(120s);
    EXPECT_EQ(finished.exitCode, 1) << finished.standardError;
    ASSERT_EQ(heard.exitCode, 0) << heard.standardError;

    const auto lines = logMessages(temp / "data" / std::string(kBundleIdentifier) / "updater.log");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ayarlar.json yok; gömülü adres listesi kullanılıyor."),
              lines.end());
    const auto error =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("HATA: ", 0) == 0; });
    ASSERT_NE(error, lines.end());
    EXPECT_EQ(error->rfind("HATA: Exception: Sürüm bilgisi hiçbir adresten alınamadı (2 adres denendi):\n" + first +
                               "/version.json -> ",
                           0),
              0u)
        << *error;
    EXPECT_NE(error->find("\n" + second + "/version.json -> "), std::string::npos) << *error;

    std::map<std::string, Json> controls;
    std::istringstream said(heard.standardOutput);
    for (std::string line; std::getline(said, line);) {
        const Json j = Json::parse(line);
        if (j["kind"] == "control")
            controls[j["name"]] = j;
    }
    ASSERT_EQ(controls.count(kDomain), 1u) << heard.standardOutput;
    EXPECT_EQ(controls[kDomain]["role"], "link");
}

} // namespace

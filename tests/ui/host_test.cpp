// The real program, started as its own process under Xvfb (or Qt's offscreen platform without it), with its
// own home and data folders and "ayarlar.json" beside a copy of the executable.
#include "core/digest.h"
#include "core/platform.h"
#include "core/publisher_identity.h"
#include "core/release/manifest.h"
#include "core/run/refused_options.h"
#include "support/demo_release.h"
#include "support/desktop_session.h"
#include "support/https_server.h"
#include "support/nginx_server.h"
#include "support/program.h"
#include "support/test_support.h"
#include "support/tinyproxy.h"
#include "ui/widgets/scramble_text.h"

#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

// The build with the test hooks (screenshots, the dialog's action clicked), and the program users get.
const std::filesystem::path kHost = VELARON_HOST_EXECUTABLE;
const std::filesystem::path kShippedHost = VELARON_SHIPPED_HOST_EXECUTABLE;
// Screenshots stay in the build folder for people to look at.
const std::filesystem::path kScreenshots = std::filesystem::path(VELARON_BINARY_DIR) / "ui-artifacts";
const std::string kPlatform(kPlatformKey);
constexpr auto kHangGuard = 180s; // a run that has not ended by then has hung

class HostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { xvfb = std::make_unique<Xvfb>(); }
    static void TearDownTestSuite() { xvfb.reset(); }

    void SetUp() override {
        LocalPki::shared().trust();
        // A copy of the program with its assets; the App library comes through $ORIGIN/../lib.
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(kHost, bin / kHost.filename());
        std::filesystem::copy(kHost.parent_path() / "assets", bin / "assets", std::filesystem::copy_options::recursive);
        std::filesystem::create_directory_symlink(kHost.parent_path().parent_path() / "lib", root / "lib");
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(dataHome);
        std::filesystem::create_directories(kScreenshots);
    }

    void setAddresses(const std::vector<std::string>& urls) {
        Json settings = Json::object();
        settings["manifestUrls"] = urls;
        writeFile(bin / "ayarlar.json", settings.dump());
    }

    // The program's environment: its own home and data folders, its display, and the given test hooks.
    Program start(const std::vector<std::string>& arguments,
                  std::map<std::string, std::optional<std::string>> hooks = {},
                  const std::filesystem::path& program = kHost.filename()) {
        hooks["HOME"] = home.string();
        hooks["XDG_DATA_HOME"] = dataHome.string();
        if (!hooks.count("QT_QPA_PLATFORM")) {
            if (!xvfb->display().empty()) {
                hooks["DISPLAY"] = xvfb->display();
                hooks["QT_QPA_PLATFORM"] = "xcb";
            } else {
                hooks["QT_QPA_PLATFORM"] = "offscreen";
            }
        }
        hooks["WAYLAND_DISPLAY"] = std::nullopt;
        return Program(bin / program, arguments, hooks);
    }

    std::filesystem::path workDir() const { return dataHome / std::string(kBundleIdentifier); }

    std::string screenshot(const std::string& name) const {
        const auto file = kScreenshots / name;
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return file.string();
    }

    // The window the program showed: its size, the dark background and where the accent cyan appears.
    static void expectWindowPicture(const QImage& image, const std::string& name) {
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.size(), QSize(600, 660)) << name;
        // The background gradient, inside the content's inset too: 0x22 at the top down to 0x11.
        for (const QPoint p : {QPoint(3, 3), QPoint(20, 20), QPoint(20, 640), QPoint(300, 656)}) {
            const QColor c = image.pixelColor(p);
            EXPECT_GE(c.red(), 0x10) << name << " at " << p.x() << "," << p.y();
            EXPECT_LE(c.red(), 0x23) << name << " at " << p.x() << "," << p.y();
            EXPECT_EQ(c.red(), c.blue()) << name << " at " << p.x() << "," << p.y();
        }
    }

    static int countNear(const QImage& image, const QRect& area, QColor colour, int tolerance) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) <= tolerance &&
                    std::abs(c.green() - colour.green()) <= tolerance &&
                    std::abs(c.blue() - colour.blue()) <= tolerance)
                    ++n;
            }
        return n;
    }

    std::vector<std::string> logLines() const { return logMessages(workDir() / "updater.log"); }

    static bool contains(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    static inline std::unique_ptr<Xvfb> xvfb;
    TempDir temp;
    std::filesystem::path root = temp / "program";
    std::filesystem::path bin = root / "bin";
    std::filesystem::path home = temp / "home";
    std::filesystem::path dataHome = temp / "data";
};

TEST_F(HostTest, RefusedOptionEndsWithCodeTwoBeforeAnyWindow) {
    // No display at all: a program that started its toolkit would fail here instead of refusing.
    auto program = start({"--os", "-g"}, {{"QT_QPA_PLATFORM", std::nullopt},
                                          {"DISPLAY", std::nullopt},
                                          {"VELARON_TEST_SCREENSHOT", screenshot("refused.png")},
                                          {"VELARON_TEST_SCREENSHOT_MS", "0"}});
    const Finished finished = program.wait(kHangGuard);
    EXPECT_EQ(finished.exitCode, 2);
    EXPECT_EQ(finished.standardError, refusalText() + "\n");
    EXPECT_FALSE(std::filesystem::exists(kScreenshots / "refused.png"));
    EXPECT_TRUE(std::filesystem::is_empty(dataHome));
    EXPECT_TRUE(std::filesystem::is_empty(home));
}

TEST_F(HostTest, UpdateRunInstallsStartsTheSignerAndEndsWithCodeZero) {
    NginxServer nginx;
    DemoRelease(nginx, {"1", "1", "1"}).publishRelease();
    setAddresses({nginx.url("/version.json")});

    const auto picture = screenshot("host-window-run.png");
    auto program = start({"--os"}, {{"VELARON_TEST_SCREENSHOT", picture}, {"VELARON_TEST_SCREENSHOT_MS", "1600"}});
    const Finished finished = program.wait(kHangGuard);
    EXPECT_EQ(finished.exitCode, 0) << finished.standardError;

    const auto marker = workDir() / "signer-started.txt";
    for (int i = 0; i < 300 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(100ms);
    const std::string text = std::filesystem::exists(marker) ? readFile(marker) : "";
    EXPECT_EQ(text.substr(0, text.find('\n')), "ok") << text;
    EXPECT_TRUE(std::filesystem::exists(workDir() / "installed.json"));
    const auto lines = logLines();
    EXPECT_TRUE(contains(lines, "WorkDir: " + workDir().string()));
    EXPECT_TRUE(contains(lines, "Güncelleme adresleri ayarlar.json dosyasından okundu (1 adet): " +
                                    nginx.url("/version.json")));
    EXPECT_TRUE(contains(lines, "Güncelleme tamamlandı! Başlatılıyor..."));

    // Mid-run: the logo card, the cyan percentage and bars on the dark background.
    const QImage image(QString::fromStdString(picture));
    expectWindowPicture(image, picture);
    EXPECT_GT(countNear(image, image.rect(), QColor(0x13, 0x16, 0x1E), 2), 20'000) << "logo card";
    EXPECT_GT(countNear(image, image.rect(), QColor(0x00, 0xE5, 0xFF), 40), 50) << "cyan accents";
}

// Started from the menu, the program has no proxy variables: the PAC file that GNOME's setting names sends every
// request of the run through the real tinyproxy, and the log says the route came from the desktop.
TEST_F(HostTest, UpdateRunGoesThroughTheProxyOfTheDesktopsPacFile) {
    NginxServer nginx;
    DemoRelease(nginx, {"1", "1", "1"}).publishRelease();
    const std::string manifest = nginx.url("/version.json");
    setAddresses({manifest});
    Tinyproxy proxy({nginx.port()});
    HttpServer pacServer;
    pacServer.server().Get("/proxy.pac", [&proxy](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:" + std::to_string(proxy.port()) + "\"; }",
            "application/x-ns-proxy-autoconfig");
    });
    pacServer.start();
    const auto config = root / "config";
    writeFile(config / "glib-2.0/settings/keyfile", "[system/proxy]\nmode='auto'\nautoconfig-url='" +
                                                        pacServer.url("/proxy.pac") + "'\nignore-hosts=@as []\n");
    std::map<std::string, std::optional<std::string>> desktop = {
        {"XDG_CONFIG_HOME", config.string()},
        {"GSETTINGS_BACKEND", "keyfile"},
        {"GNOME_DESKTOP_SESSION_ID", "this-is-deprecated"},
        {"DESKTOP_SESSION", std::nullopt},
        {"KDE_FULL_SESSION", std::nullopt},
    };
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"})
        desktop[name] = std::nullopt;

    auto program = start({}, desktop);
    const Finished finished = program.wait(kHangGuard);
    EXPECT_EQ(finished.exitCode, 0) << finished.standardError;
    const auto lines = logLines();
    EXPECT_TRUE(contains(lines, "Bağlantı: " + manifest + " → vekil sunucu " + proxy.url() +
                                    " (masaüstünün vekil sunucu ayarından)"))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(contains(lines, "Güncelleme tamamlandı! Başlatılıyor..."));
    // The manifest and the three downloads (runtime, signer, driver) went the same way, through one tunnel to the
    // server, kept alive.
    const std::string route = " → vekil sunucu " + proxy.url() + " (masaüstünün vekil sunucu ayarından)";
    std::vector<std::string> routes;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(routes),
                 [](const std::string& l) { return l.rfind("Bağlantı: ", 0) == 0; });
    EXPECT_EQ(routes.size(), 4u) << ::testing::PrintToString(routes);
    for (const auto& l : routes)
        EXPECT_TRUE(l.size() > route.size() && l.compare(l.size() - route.size(), route.size(), route) == 0) << l;
    const auto connects = proxy.connects();
    EXPECT_FALSE(connects.empty());
    for (const auto& c : connects)
        EXPECT_EQ(c, "127.0.0.1:" + std::to_string(nginx.port()));
}

TEST_F(HostTest, EveryServerDownShowsTheErrorDialogWhoseActionExitsWithCodeOne) {
    const std::string down1 = "https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json";
    const std::string down2 = "https://127.0.0.1:" + std::to_string(unusedPort()) + "/yedek/version.json";
    setAddresses({down1, down2});
    // One bundled certificate missing: reported on the console, and the start goes on.
    const auto missing = bin / "assets/trusted-certs/lets-encrypt-r3.pem";
    std::filesystem::remove(missing);
    const auto picture = screenshot("host-window-error-dialog.png");
    auto program = start({}, {{"VELARON_TEST_AUTOCLICK_EXIT_MS", "400"}, {"VELARON_TEST_DIALOG_SCREENSHOT", picture}});
    const Finished finished = program.wait(kHangGuard);
    EXPECT_EQ(finished.exitCode, 1) << finished.standardError;
    EXPECT_NE(finished.standardError.find("Sertifika yüklenemedi, atlanıyor: assets/trusted-certs/lets-encrypt-r3.pem "
                                          "(dosya okunamadı: " +
                                          missing.string() + ")\n"),
              std::string::npos)
        << finished.standardError;

    const auto lines = logLines();
    const auto error =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("HATA: ", 0) == 0; });
    ASSERT_NE(error, lines.end());
    EXPECT_EQ(error->rfind(
                  "HATA: Exception: Sürüm bilgisi hiçbir adresten alınamadı (2 adres denendi):\n" + down1 + " -> ", 0),
              0u)
        << *error;
    EXPECT_FALSE(std::filesystem::exists(workDir() / "installed.json"));

    // The dialog over the dimmed screen, its slate panel in the middle.
    const QImage image(QString::fromStdString(picture));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(600, 660));
    EXPECT_GT(countNear(image, QRect(150, 250, 300, 160), QColor(0x1B, 0x1F, 0x2B), 1), 10'000) << "dialog panel";
    EXPECT_GT(countNear(image, image.rect(), QColor(0xF0, 0x62, 0x92), 30), 20) << "the ÇIKIŞ label";
}

TEST_F(HostTest, MissingEngineLibraryIsToldInTheDialogAndNothingIsWritten) {
    // libApp alone beside the program: the window comes up, the run cannot.
    const auto lib = root / "lib";
    const auto built = std::filesystem::read_symlink(lib);
    std::filesystem::remove(lib);
    std::filesystem::create_directory(lib);
    std::filesystem::create_symlink(built / "libApp.so", lib / "libApp.so");
    setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
    auto program = start({}, {{"VELARON_TEST_AUTOCLICK_EXIT_MS", "400"}});
    const Finished finished = program.wait(kHangGuard);
    EXPECT_EQ(finished.exitCode, 1) << finished.standardError;
    const std::string told = "HATA: Exception: Güncelleyicinin bir parçası yüklenemedi (";
    EXPECT_NE(finished.standardError.find(told), std::string::npos) << finished.standardError;
    EXPECT_NE(finished.standardError.find("libAppEngine.so"), std::string::npos) << finished.standardError;
    EXPECT_NE(finished.standardError.find(". Programı yeniden kurun.\n"), std::string::npos) << finished.standardError;
    EXPECT_FALSE(std::filesystem::exists(workDir()));
}

TEST_F(HostTest, ClosingTheWindowMidDownloadEndsTheProcessAtOnce) {
    std::atomic<bool> released{false};
    std::atomic<bool> streaming{false};
    HttpsServer server;
    const std::string runtimeSha(64, 'a');
    server.server().Get("/runtime.zip", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/zip", [&](size_t, httplib::DataSink& sink) {
            const std::string part(1000, 'x');
            sink.write(part.data(), part.size());
            streaming = true;
            while (!released)
                std::this_thread::sleep_for(20ms); // stalls well inside the 60 s watchdog
            return false;
        });
    });
    server.server().Get("/version.json", [&](const httplib::Request&, httplib::Response& res) {
        const std::string body =
            "{\"schemaVersion\": 1, \"platforms\": {\"" + kPlatform + "\": {\"app\": {\"url\": \"" +
            server.url("/signer.jar") + "\", \"size\": 10, \"sha256\": \"" + std::string(64, 'b') +
            "\", \"file\": \"app/velaron-signer.jar\"}, \"runtime\": {\"url\": \"" + server.url("/runtime.zip") +
            "\", \"size\": 200000, \"sha256\": \"" + runtimeSha + "\", \"executable\": \"jre/bin/java\"}}}}";
        res.set_content(body, "application/json");
    });
    server.start();
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } release{released}; // lets the stalled handler end before the server stops
    setAddresses({server.url("/version.json")});

    const auto closeNow = temp / "close-now";
    auto program = start({}, {{"VELARON_TEST_CLOSE_WHEN_EXISTS", closeNow.string()}});
    // The server has sent the first part of the runtime and holds the rest back: the run is mid-download.
    for (int i = 0; i < 1500 && !streaming; ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(streaming);
    writeFile(closeNow, "");
    const Finished finished = program.wait(kHangGuard);
    released = true;
    EXPECT_EQ(finished.exitCode, 0) << finished.standardError;

    const auto lines = logLines();
    EXPECT_TRUE(contains(lines, "Velaron çalışma ortamı indiriliyor (195.3 KB)..."));
    EXPECT_FALSE(contains(lines, "Velaron çalışma ortamı doğrulanıyor..."));
    EXPECT_FALSE(std::filesystem::exists(workDir() / "installed.json"));
    std::vector<std::filesystem::path> leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(workDir()))
        if (entry.path().filename().string().rfind("runtime-download.", 0) == 0)
            leftovers.push_back(entry.path());
    ASSERT_EQ(leftovers.size(), 1u);

    // The next start takes the lock again and removes what the closed run left behind.
    setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
    auto next = start({}, {{"VELARON_TEST_AUTOCLICK_EXIT_MS", "0"}});
    EXPECT_EQ(next.wait(kHangGuard).exitCode, 1);
    const auto nextLines = logLines();
    EXPECT_TRUE(contains(nextLines, "Tek-örnek kilidi alındı: " + (workDir() / "updater.lock").string()));
    EXPECT_TRUE(contains(nextLines, "Artık geçici dosya silindi: " + leftovers[0].string()));
    EXPECT_FALSE(std::filesystem::exists(leftovers[0]));
}

// bench/startup reads this line: the hooked build reports when its first frame was painted and, asked to,
// ends there.
TEST_F(HostTest, HookedBuildReportsItsFirstFrame) {
    setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
    auto program = start({}, {{"VELARON_BENCH_FIRST_FRAME", "exit"}});
    const Finished finished = program.wait(kHangGuard);
    EXPECT_EQ(finished.exitCode, 0);
    EXPECT_EQ(finished.standardOutput.rfind("first_frame_epoch_us: ", 0), 0u) << finished.standardOutput;
}

// A window closed before its entrance has finished ends the program before the run begins: nothing is written
// to the user's data folder, not even the work directory.
TEST_F(HostTest, ClosingTheWindowWithinTheEntranceCreatesNoWorkDirectory) {
    setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
    const auto closeNow = temp / "close-now";
    writeFile(closeNow, "");
    auto program = start({}, {{"VELARON_TEST_CLOSE_WHEN_EXISTS", closeNow.string()}});
    const Finished finished = program.wait(kHangGuard);
    EXPECT_EQ(finished.exitCode, 0) << finished.standardError;
    EXPECT_FALSE(std::filesystem::exists(workDir()));
    EXPECT_TRUE(std::filesystem::is_empty(dataHome));
}

// Every hook set, and the program users get behaves as without them: the failed run leaves its dialog up and
// waits for a person; nothing is clicked, closed, saved or probed.
TEST_F(HostTest, ShippedProgramIgnoresTheTestHooks) {
    std::filesystem::copy_file(kShippedHost, bin / kShippedHost.filename());
    setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
    const auto closeNow = temp / "close-now";
    writeFile(closeNow, "");
    const auto picture = screenshot("shipped-must-not-save.png");
    auto program = start({},
                         {{"VELARON_TEST_SCREENSHOT", picture},
                          {"VELARON_TEST_SCREENSHOT_MS", "0"},
                          {"VELARON_TEST_AUTOCLICK_EXIT_MS", "0"},
                          {"VELARON_TEST_DIALOG_SCREENSHOT", picture},
                          {"VELARON_TEST_CLOSE_WHEN_EXISTS", closeNow.string()},
                          {"VELARON_BENCH_FIRST_FRAME", "exit"}},
                         kShippedHost.filename());

    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    const auto failed = [&] {
        if (!std::filesystem::exists(workDir() / "updater.log"))
            return false;
        const auto lines = logLines();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("HATA: ", 0) == 0; });
    };
    while (!failed() && program.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(failed()) << "the run did not reach its error";
    // The hooked build clicks the action at once (exit code 1); give any hook ample time to act.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(program.running());
    EXPECT_FALSE(std::filesystem::exists(picture));
}

// The runtime is unpacked inside the program: closing the window while it is written ends the program at once,
// nothing is recorded, and the next start removes the half-written staging folder.
TEST_F(HostTest, ClosingTheWindowMidUnpackEndsTheProgram) {
    NginxServer nginx;
    DemoRelease(nginx, {std::nullopt, std::nullopt, std::nullopt}).publishRelease(false);
    setAddresses({nginx.url("/version.json")});

    const auto closeNow = temp / "close-now";
    const auto stagingFolder = [this]() -> std::optional<std::filesystem::path> {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(workDir(), ec))
            if (entry.path().filename().string().rfind("runtime-staging.", 0) == 0)
                return entry.path();
        return std::nullopt;
    };
    auto program = start({}, {{"VELARON_TEST_CLOSE_WHEN_EXISTS", closeNow.string()}});
    std::optional<std::filesystem::path> staging;
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!(staging = stagingFolder()) && program.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(staging) << "the run never began to unpack";
    writeFile(closeNow, "");
    const Finished finished = program.wait(kHangGuard);
    EXPECT_EQ(finished.exitCode, 0) << finished.standardError;
    EXPECT_FALSE(contains(logLines(), "Yeni runtime yerine kondu: " + (workDir() / "jre").string()));
    EXPECT_FALSE(std::filesystem::exists(workDir() / "installed.json"));
    if (!std::filesystem::exists(*staging))
        return; // the unpacking had already failed or finished its clean-up when the window closed

    setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
    auto next = start({}, {{"VELARON_TEST_AUTOCLICK_EXIT_MS", "0"}});
    EXPECT_EQ(next.wait(kHangGuard).exitCode, 1);
    EXPECT_TRUE(contains(logLines(), "Artık geçici dizin silindi: " + staging->string()));
    EXPECT_FALSE(std::filesystem::exists(*staging));
}

} // namespace

namespace {

const std::filesystem::path kScreenReader = VELARON_SCREEN_READER;

// What a screen reader hears from the real program: the status line changing during a slow download, the
// file progress moving, and, once the runtime fails its SHA-256 check, the alert with the whole message.
// Return, pressed as a screen reader's keyboard presses it, then takes "ÇIKIŞ": exit code 1.
TEST_F(HostTest, ScreenReaderFollowsTheRunReadsTheWholeErrorAndReturnExits) {
    ASSERT_FALSE(xvfb->display().empty()) << "the screen reader needs an X server";
    AccessibilityBus bus(xvfb->display());
    ASSERT_FALSE(bus.address().empty()) << bus.failure();

    // A runtime that arrives slowly, in twelve parts, and is not what the manifest promised.
    constexpr std::size_t kPart = 20'000;
    const std::string runtime = payload(12 * kPart);
    HttpsServer server;
    server.server().Get("/runtime.zip", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(runtime.size(), "application/zip",
                                 [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(200ms);
                                     sink.write(runtime.data() + offset, std::min(length, kPart));
                                     return true;
                                 });
    });
    const std::string promised = sha256Hex("another runtime");
    server.server().Get("/version.json", [&](const httplib::Request&, httplib::Response& res) {
        const std::string body = "{\"schemaVersion\": 1, \"platforms\": {\"" + kPlatform +
                                 "\": {\"app\": {\"url\": \"" + server.url("/signer.jar") +
                                 "\", \"size\": 10, \"sha256\": \"" + std::string(64, 'b') +
                                 "\", \"file\": \"app/velaron-signer.jar\"}, \"runtime\": {\"url\": \"" +
                                 server.url("/runtime.zip") + "\", \"size\": " + std::to_string(runtime.size()) +
                                 ", \"sha256\": \"" + promised + "\", \"executable\": \"jre/bin/java\"}}}}";
        res.set_content(body, "application/json");
    });
    server.start();
    setAddresses({server.url("/version.json")});

    const std::string title = "Velaron Signer Güncelleyici";
    // The reader listens before the program starts, as a screen reader runs before the programs it reads.
    const auto listening = temp / "reader-listening";
    Program reader("/usr/bin/python3", {kScreenReader.string(), title, "60", listening.string()}, bus.environment());
    for (int i = 0; i < 600 && !std::filesystem::exists(listening) && reader.running(); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(listening)) << "the screen reader did not start";
    auto program = start({}, bus.environment());
    const Finished finished = program.wait(90s);
    const Finished heard = reader.wait(90s);
    EXPECT_EQ(finished.exitCode, 1) << finished.standardError;
    ASSERT_EQ(heard.exitCode, 0) << heard.standardError;

    std::vector<Json> said;
    std::istringstream lines(heard.standardOutput);
    for (std::string line; std::getline(lines, line);)
        said.push_back(Json::parse(line));
    const auto all = [&](const std::string& kind) {
        std::vector<Json> found;
        for (const Json& j : said)
            if (j["kind"] == kind)
                found.push_back(j);
        return found;
    };
    const std::string transcript = heard.standardOutput;

    const auto frames = all("frame");
    ASSERT_EQ(frames.size(), 1u) << transcript;
    EXPECT_EQ(frames[0]["role"], "frame");
    EXPECT_EQ(frames[0]["name"], title);

    // Every status heard is a status of the run, never a scramble frame of one: a frame keeps a status's
    // length and blanks and swaps some of its characters for the scramble's alphabet.
    const auto log = logLines();
    const auto error =
        std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("HATA: ", 0) == 0; });
    ASSERT_NE(error, log.end());
    const std::string message = error->substr(6);
    EXPECT_NE(message.find(" SHA-256 uyuşmazlığı. Dosya bozuk veya değiştirilmiş olabilir. Beklenen: " + promised +
                           ", alınan: " + sha256Hex(runtime)),
              std::string::npos)
        << message;
    // Name and text are two calls: while the status changes they may straddle the change, so only the last,
    // lasting status must read the same through both.
    std::vector<std::string> statuses;
    for (const Json& j : all("status")) {
        EXPECT_EQ(j["role"], "label");
        statuses.push_back(j["text"]);
    }
    ASSERT_FALSE(statuses.empty()) << transcript;
    EXPECT_EQ(all("status").back()["name"], statuses.back());
    const auto changes = all("text-changed");
    std::vector<std::string> known(log.begin(), log.end());
    known.insert(known.end(), statuses.begin(), statuses.end());
    for (const Json& j : changes)
        known.push_back(j["text"]);
    const auto frameOf = [](const std::string& heardText, const std::string& status) {
        const QString h = QString::fromStdString(heardText);
        const QString s = QString::fromStdString(status);
        if (h == s || h.size() != s.size())
            return false;
        for (qsizetype i = 0; i < h.size(); ++i)
            if (h[i] != s[i] && (s[i] == QLatin1Char(' ') || !kGlitchAlphabet.contains(h[i])))
                return false;
        return true;
    };
    for (const std::string& text : known)
        for (const std::string& status : known)
            EXPECT_FALSE(frameOf(text, status)) << "heard a frame: " << text << " of " << status;
    EXPECT_GE(statuses.size(), 3u) << transcript;
    EXPECT_GE(changes.size(), 3u) << transcript;
    const auto heardAsChange = [&](const std::function<bool(const std::string&)>& what) {
        return std::any_of(changes.begin(), changes.end(), [&](const Json& j) { return what(j["text"]); });
    };
    EXPECT_TRUE(heardAsChange([](const std::string& s) { return s.find(" indiriliyor (") != std::string::npos; }))
        << transcript;
    EXPECT_TRUE(heardAsChange([&](const std::string& s) { return s == "Error: " + message; })) << transcript;
    EXPECT_EQ(statuses.back(), "Error: " + message);
    for (std::size_t i = 1; i < changes.size(); ++i)
        EXPECT_NE(changes[i]["text"], changes[i - 1]["text"]) << "one event per status";

    // The file bar's value moves through the download; both bars run from 0 to 100.
    std::set<double> fileValues;
    for (const Json& j : all("progress")) {
        EXPECT_EQ(j["minimum"], 0.0) << j.dump();
        EXPECT_EQ(j["maximum"], 100.0) << j.dump();
        EXPECT_TRUE(j["name"] == "Güncelleme ilerlemesi" || j["name"] == "Dosya İndirme") << j.dump();
        if (j["name"] == "Dosya İndirme" && j["value"] > 0.0 && j["value"] < 100.0)
            fileValues.insert(j["value"].get<double>());
    }
    EXPECT_GE(fileValues.size(), 2u) << transcript;

    // The figures under the file bar are its description: the bytes of the runtime's whole size and, once the
    // download has run for a second, the rate and the time left; nothing once it has ended.
    std::vector<std::string> figures;
    for (const Json& j : all("progress"))
        if (j["name"] == "Dosya İndirme")
            figures.push_back(j["description"]);
    ASSERT_FALSE(figures.empty()) << transcript;
    EXPECT_EQ(figures.back(), "") << transcript;
    const QRegularExpression form(
        QStringLiteral("^\\d+\\.\\d / 234\\.4 KB( · \\d+(\\.\\d)? [KM]?B/s( · \\d+ sn kaldı)?)?$"));
    bool timeLeftHeard = false;
    for (const std::string& f : figures) {
        if (f.empty())
            continue;
        EXPECT_TRUE(form.match(QString::fromStdString(f)).hasMatch()) << f;
        timeLeftHeard = timeLeftHeard || f.ends_with(" sn kaldı");
    }
    EXPECT_TRUE(timeLeftHeard) << transcript;

    // The controls: a link to the maker (named by the domain this build was configured with) and the folder
    // button, both with an action.
    std::map<std::string, Json> controls;
    for (const Json& j : all("control"))
        controls[j["name"]] = j;
    const std::string maker = kBuiltInMakerDomain;
    ASSERT_EQ(controls.count(maker), 1u) << transcript;
    EXPECT_EQ(controls[maker]["role"], "link");
    EXPECT_TRUE(controls[maker]["focusable"].get<bool>());
    EXPECT_FALSE(controls[maker]["actions"].empty());
    ASSERT_EQ(controls.count("Finder'da aç"), 1u) << transcript;
    EXPECT_EQ(controls["Finder'da aç"]["role"], "push button");
    EXPECT_FALSE(controls["Finder'da aç"]["actions"].empty());
    const auto logRow = all("log");
    ASSERT_FALSE(logRow.empty()) << transcript;
    EXPECT_EQ(logRow.back()["text"], "Log: " + (workDir() / "updater.log").string());

    // The alert: its title, then the message to its last character, in which the digest can be selected.
    const auto alerts = all("alert");
    ASSERT_EQ(alerts.size(), 1u) << transcript;
    EXPECT_EQ(alerts[0]["role"], "alert");
    EXPECT_EQ(alerts[0]["name"], "Güncelleme Hatası");
    const auto messages = all("message");
    ASSERT_EQ(messages.size(), 1u) << transcript;
    EXPECT_EQ(messages[0]["text"], message);
    const auto selections = all("selection");
    ASSERT_EQ(selections.size(), 1u) << transcript;
    EXPECT_EQ(selections[0]["count"], 1);
    EXPECT_EQ(selections[0]["text"], sha256Hex(runtime));
    const auto buttons = all("alert-button");
    ASSERT_EQ(buttons.size(), 1u) << transcript;
    EXPECT_EQ(buttons[0]["name"], "ÇIKIŞ");
    EXPECT_TRUE(buttons[0]["focusable"].get<bool>());
    EXPECT_FALSE(buttons[0]["actions"].empty());
    EXPECT_EQ(all("pressed").size(), 1u);
}

} // namespace

// The desktop's wishes, each from the place a desktop keeps it, read by the real program. Every run gets a
// private settings folder, keyfile GSettings and a session bus of its own, so the machine's own settings and
// portal never leak in.
class DesktopWishesTest : public HostTest {
protected:
    const std::filesystem::path config = temp / "config";
    const std::filesystem::path systemConfig = temp / "system-config";
    const std::filesystem::path frames = temp / "frames";
    SessionBus bus;
    std::unique_ptr<Program> portal;

    void SetUp() override {
        HostTest::SetUp();
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(systemConfig);
        std::filesystem::create_directories(frames);
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    }

    void TearDown() override {
        portal.reset();
        HostTest::TearDown();
    }

    std::map<std::string, std::optional<std::string>> desktop() const {
        return {{"XDG_CONFIG_HOME", config.string()},
                {"XDG_CONFIG_DIRS", systemConfig.string()},
                {"GSETTINGS_BACKEND", "keyfile"},
                {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    }

    // GSettings' keyfile back-end reads this file below the settings folder.
    void writeGSettings(const std::string& text) const {
        std::filesystem::create_directories(config / "glib-2.0/settings");
        writeFile(config / "glib-2.0/settings/keyfile", text);
    }

    // The portal on the private bus, with its settings from the start and, once `trigger` exists, the later ones.
    void startPortal(const std::vector<std::string>& settings) {
        const auto ready = temp / "portal-ready";
        std::vector<std::string> args = {
            (std::filesystem::path(VELARON_SOURCE_DIR) / "tests/ui/desktop_portal.py").string(), ready.string()};
        args.insert(args.end(), settings.begin(), settings.end());
        portal = std::make_unique<Program>("/usr/bin/python3", args, desktop());
        for (int i = 0; i < 400 && !std::filesystem::exists(ready) && portal->running(); ++i)
            std::this_thread::sleep_for(25ms);
        ASSERT_TRUE(std::filesystem::exists(ready)) << "the portal did not start";
    }

    // The manifest request is held open (well inside its 10 s limit): the run waits with a steady status.
    void holdTheManifest(HttpsServer& server, std::atomic<bool>& released) {
        server.server().Get("/version.json", [&released](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 400 && !released; ++i)
                std::this_thread::sleep_for(20ms);
            res.status = 503;
        });
        server.start();
        setAddresses({server.url("/version.json")});
    }

    // Runs the program with `environment` until it has saved one second of frames from `fromMs` on, then closes
    // it; returns the frames.
    std::vector<QImage> runAndSaveFrames(std::map<std::string, std::optional<std::string>> environment, int fromMs,
                                         const std::function<void()>& whileRunning = {}) {
        const auto closeNow = temp / "close-now";
        std::filesystem::remove(closeNow);
        environment["VELARON_TEST_FRAMES"] = (frames / "frame").string();
        environment["VELARON_TEST_FRAMES_MS"] = std::to_string(fromMs);
        environment["VELARON_TEST_CLOSE_WHEN_EXISTS"] = closeNow.string();
        auto program = start({}, environment);
        if (whileRunning)
            whileRunning();
        const auto last = frames / "frame-10.png";
        for (int i = 0; i < 1000 && !std::filesystem::exists(last) && program.running(); ++i)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(100ms); // the last picture is written whole
        writeFile(closeNow, "");
        const Finished finished = program.wait(kHangGuard);
        EXPECT_EQ(finished.exitCode, 0) << finished.standardError;
        std::vector<QImage> pictures;
        for (int i = 0; i <= 10; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%02d.png", i);
            pictures.emplace_back(QString::fromStdString((frames / name).string()));
        }
        return pictures;
    }

    // The logo, its glow and the address strip: everything but the status line and the bars, which may change
    // with the run.
    static std::vector<QRect> stillAreas() {
        return {QRect(0, 0, 600, kStatusTop), QRect(0, kChipTop, 600, 660 - kChipTop)};
    }

    // How many pixels of the still areas differ from the first frame, in the frame that differs most.
    static int mostMoved(const std::vector<QImage>& pictures) {
        int most = 0;
        for (const QImage& picture : pictures) {
            EXPECT_FALSE(picture.isNull());
            if (picture.isNull() || pictures.front().isNull() || picture.size() != pictures.front().size())
                return -1;
            int moved = 0;
            for (const QRect& area : stillAreas())
                for (int y = area.top(); y <= area.bottom() && y < picture.height(); ++y)
                    for (int x = area.left(); x <= area.right() && x < picture.width(); ++x)
                        moved += picture.pixel(x, y) != pictures.front().pixel(x, y) ? 1 : 0;
            most = std::max(most, moved);
        }
        return most;
    }

    static constexpr int kStatusTop = 390;
    static constexpr int kChipTop = 515;
};

TEST_F(DesktopWishesTest, EachPlaceOfTheDesktopStillsTheWindowAndTheLogSaysWhichAsked) {
    struct Case {
        const char* name;
        std::function<void()> setting;
        std::string logLine;                                                // empty: nothing asked, the window moves
        std::map<std::string, std::optional<std::string>> environment = {}; // over desktop()
    } cases[] = {
        {"GNOME enable-animations",
         [this] { writeGSettings("[org/gnome/desktop/interface]\nenable-animations=false\n"); },
         "Hareketler azaltıldı, masaüstü ayarı: GNOME org.gnome.desktop.interface enable-animations = false"},
        {"KDE animation speed",
         [this] { writeFile(config / "kdeglobals", "[General]\nfoo=1\n[KDE]\nAnimationDurationFactor=0\n"); },
         "Hareketler azaltıldı, masaüstü ayarı: KDE kdeglobals [KDE] AnimationDurationFactor = 0"},
        {"GNOME, with a FIFO planted as kdeglobals",
         [this] {
             ASSERT_EQ(::mkfifo((config / "kdeglobals").c_str(), 0600), 0);
             writeGSettings("[org/gnome/desktop/interface]\nenable-animations=false\n");
         },
         "Hareketler azaltıldı, masaüstü ayarı: GNOME org.gnome.desktop.interface enable-animations = false"},
        {"KDE, with a FIFO planted as GSettings' keyfile",
         [this] {
             std::filesystem::create_directories(config / "glib-2.0/settings");
             ASSERT_EQ(::mkfifo((config / "glib-2.0/settings/keyfile").c_str(), 0600), 0);
             writeFile(config / "kdeglobals", "[KDE]\nAnimationDurationFactor=0\n");
         },
         "Hareketler azaltıldı, masaüstü ayarı: KDE kdeglobals [KDE] AnimationDurationFactor = 0"},
        {"KDE, with a FIFO planted as dconf's user database",
         [this] {
             std::filesystem::create_directories(config / "dconf");
             ASSERT_EQ(::mkfifo((config / "dconf/user").c_str(), 0600), 0);
             writeFile(config / "kdeglobals", "[KDE]\nAnimationDurationFactor=0\n");
         },
         "Hareketler azaltıldı, masaüstü ayarı: KDE kdeglobals [KDE] AnimationDurationFactor = 0",
         {{"GSETTINGS_BACKEND", "dconf"}}},
        {"XDG portal", [this] { startPortal({"reduced-motion=1"}); },
         "Hareketler azaltıldı, masaüstü ayarı: XDG portal org.freedesktop.appearance reduced-motion = 1"},
        {"nothing asked",
         [this] {
             writeGSettings("[org/gnome/desktop/interface]\nenable-animations=true\n");
             writeFile(config / "kdeglobals", "[KDE]\nAnimationDurationFactor=0.5\n");
             startPortal({"reduced-motion=0"});
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(config);
        std::filesystem::create_directories(config);
        std::filesystem::remove_all(frames);
        std::filesystem::create_directories(frames);
        std::filesystem::remove_all(workDir());
        portal.reset();
        c.setting();
        HttpsServer server;
        std::atomic<bool> released{false};
        holdTheManifest(server, released);
        auto environment = desktop();
        for (const auto& [name, value] : c.environment)
            environment[name] = value;
        const std::vector<QImage> pictures = runAndSaveFrames(environment, 1500);
        released = true;
        const int moved = mostMoved(pictures);
        const auto lines = logLines();
        if (c.logLine.empty()) {
            EXPECT_GT(moved, 100) << "the logo pulses, glows and scans";
            EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                                     [](const std::string& l) { return l.rfind("Hareketler", 0) == 0; }));
        } else {
            EXPECT_EQ(moved, 0) << "pixels that changed outside the status line and the bars";
            EXPECT_TRUE(contains(lines, c.logLine));
        }
    }
}

// The portal's SettingChanged while the window is open: the window stills itself and takes the high-contrast
// look; its picture stays in build/ui-artifacts beside the normal one.
TEST_F(DesktopWishesTest, PortalChangeWhileOpenIsFollowed) {
    const auto trigger = temp / "change-now";
    startPortal({"--later", trigger.string(), "reduced-motion=1", "contrast=1"});
    HttpsServer server;
    std::atomic<bool> released{false};
    holdTheManifest(server, released);
    const std::vector<QImage> pictures = runAndSaveFrames(desktop(), 2600, [&] {
        // Once the run has started (its log exists), after the entrance.
        for (int i = 0; i < 500 && !std::filesystem::exists(workDir() / "updater.log"); ++i)
            std::this_thread::sleep_for(20ms);
        writeFile(trigger, "");
    });
    released = true;
    EXPECT_EQ(mostMoved(pictures), 0);
    const auto lines = logLines();
    EXPECT_TRUE(contains(lines, "Hareketler azaltıldı, masaüstü ayarı: XDG portal org.freedesktop.appearance "
                                "reduced-motion = 1"));
    EXPECT_TRUE(contains(lines, "Yüksek karşıtlık açıldı, masaüstü ayarı: XDG portal org.freedesktop.appearance "
                                "contrast = 1"));
    const QImage& picture = pictures.back();
    ASSERT_FALSE(picture.isNull());
    picture.save(QString::fromStdString(screenshot("host-window-high-contrast.png")));
    // Black behind everything, white text.
    for (const QPoint p : {QPoint(3, 3), QPoint(20, 640), QPoint(580, 400)})
        EXPECT_EQ(picture.pixelColor(p), QColor(Qt::black)) << p.x() << "," << p.y();
    EXPECT_GT(countNear(picture, QRect(0, kStatusTop, 600, 40), QColor(Qt::white), 0), 20) << "the status line";
}

// The error dialog in high contrast, asked for through GNOME's accessibility settings.
TEST_F(DesktopWishesTest, ErrorDialogInHighContrast) {
    writeGSettings("[org/gnome/desktop/a11y/interface]\nhigh-contrast=true\n");
    setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
    const auto picture = screenshot("host-window-error-dialog-high-contrast.png");
    auto environment = desktop();
    environment["VELARON_TEST_AUTOCLICK_EXIT_MS"] = "400";
    environment["VELARON_TEST_DIALOG_SCREENSHOT"] = picture;
    auto program = start({}, environment);
    const Finished finished = program.wait(kHangGuard);
    EXPECT_EQ(finished.exitCode, 1) << finished.standardError;
    EXPECT_TRUE(contains(logLines(), "Yüksek karşıtlık açıldı, masaüstü ayarı: GNOME org.gnome.desktop.a11y.interface "
                                     "high-contrast = true"));
    const QImage image(QString::fromStdString(picture));
    ASSERT_FALSE(image.isNull());
    // A black panel with a solid cyan border, over the dimmed screen, and the action in white.
    EXPECT_GT(countNear(image, QRect(150, 250, 300, 160), QColor(Qt::black), 0), 10'000) << "dialog panel";
    EXPECT_GT(countNear(image, image.rect(), QColor(0x00, 0xE5, 0xFF), 10), 400) << "the panel's border";
    EXPECT_EQ(countNear(image, image.rect(), QColor(0xF0, 0x62, 0x92), 30), 0) << "the normal look's action colour";
}

// "--check-settings" of the real program, without a display: over real settings files it says what a run would
// read and ends with 0 only when nothing is wrong.
#include "core/json.h"
#include "core/platform.h"
#include "support/minisign_tool.h"
#include "support/program.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

// The variant with the test hooks reads the machine-wide file from the test's folder instead of /etc.
const std::filesystem::path kHost = VELARON_HOST_EXECUTABLE;
const std::filesystem::path kShippedHost = VELARON_SHIPPED_HOST_EXECUTABLE;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class SettingsCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A copy of the program with its assets; the App library comes through $ORIGIN/../lib.
        std::filesystem::create_directories(bin);
        for (const auto& program : {kHost, kShippedHost})
            std::filesystem::copy_file(program, bin / program.filename());
        std::filesystem::copy(kHost.parent_path() / "assets", bin / "assets", std::filesystem::copy_options::recursive);
        std::filesystem::create_directory_symlink(kHost.parent_path().parent_path() / "lib", root / "lib");
        // Bundled keys would count; the build's assets hold none, and this copy is to hold none either.
        std::filesystem::remove_all(bin / "assets" / "release-keys");
        std::filesystem::remove(kept);
        std::filesystem::create_directories(home);
    }

    // No display, no proxy but the one a row gives.
    Finished check(const std::vector<std::string>& arguments,
                   std::map<std::string, std::optional<std::string>> env = {},
                   const std::filesystem::path& program = kHost.filename()) {
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy",
              "ALL_PROXY", "no_proxy", "NO_PROXY", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"})
            env.try_emplace(name, std::nullopt);
        env["HOME"] = home.string();
        env["XDG_DATA_HOME"] = dataHome.string();
        env["VELARON_TEST_MACHINE_SETTINGS"] = machineWide.string();
        return runProgram(bin / program, arguments, 60s, env);
    }

    // Lines ending in "*" are prefixes.
    static void expectLines(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
        ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& want = expected[i];
            if (!want.empty() && want.back() == '*')
                EXPECT_TRUE(lines[i].starts_with(want.substr(0, want.size() - 1))) << lines[i] << "\n" << want;
            else
                EXPECT_EQ(lines[i], want);
        }
    }

    TempDir temp;
    std::filesystem::path root = temp / "program";
    std::filesystem::path bin = root / "bin";
    std::filesystem::path home = temp / "home";
    std::filesystem::path dataHome = temp / "data";
    std::filesystem::path kept = dataHome / std::string(kBundleIdentifier) / "release-keys-trusted.json";
    std::filesystem::path beside = bin / "ayarlar.json";
    std::filesystem::path machineWide = temp / "etc" / "ayarlar.json";
};

// The lines of one answer, in their order.
struct Answer {
    std::string file;
    std::vector<std::string> addresses;
    std::string signatures;
    std::string hold = "holdUpdates: hayır";
    std::string pin = "pinnedAppId: yok";
    std::string proxy;
    std::vector<std::string> problems;

    std::vector<std::string> lines() const {
        std::vector<std::string> all{file};
        all.insert(all.end(), addresses.begin(), addresses.end());
        all.insert(all.end(), {signatures, hold, pin, proxy});
        for (const auto& problem : problems)
            all.push_back("Sorun: " + problem);
        all.push_back(problems.empty() ? "Sonuç: sorun yok" : "Sonuç: " + std::to_string(problems.size()) + " sorun");
        return all;
    }
};

TEST_F(SettingsCheckTest, TellsWhatARunWouldReadFromEachForm) {
    TempDir keyDir;
    const auto key = makeMinisignKeyPair(keyDir.path(), "release");
    const std::string a = "https://a.velaron.example/version.json";
    const std::string good = Json{
        {"manifestUrls", {"https://a.velaron.example", "https://b.velaron.example/imza/"}},
        {"releaseKeys", {key.publicKeyText}},
        {"holdUpdates", false},
        {"pinnedAppId", "1.4"}}.dump(2);
    const std::vector<std::string> fromSettings = {"Adres: " + a + " (ayarlar.json)",
                                                   "Adres: https://b.velaron.example/imza/version.json (ayarlar.json)"};
    const std::vector<std::string> builtIn = {
        "Adres: https://guncelleme.velaron.example/version.json (gömülü liste)",
        "Adres: https://yedek.velaron.example/imza/version.json (gömülü liste)",
        "Adres: https://guncelleme2.velaron.example/version.json (gömülü liste)",
        "Adres: https://dagitim.velaron.example/guncelleyici/version.json (gömülü liste)",
        "Adres: https://cdn.velaron.example/version.json (gömülü liste)",
    };
    const std::string unchecked =
        "Sürüm imzası: denetlenmiyor (ayarlar.json \"releaseKeys\" ya da assets/release-keys/*.pub yok)";
    const std::string keyed =
        "Sürüm imzası: zorunlu (ayarlar.json \"releaseKeys\"); Güvenilen sürüm anahtarları (1 adet): " + key.keyId;
    const auto noKey = [](const std::string& source) {
        return "Sürüm imzası: zorunlu ama kullanılabilir anahtar yok (ayarlar.json \"" + source +
               "\"); hiçbir adresten sürüm bilgisi kabul edilmez";
    };
    // Neither a proxy variable nor a desktop session is in the program's environment.
    const auto direct = [](const std::string&) { return std::string("Vekil sunucu: yok; istekler doğrudan gider"); };
    const std::string builtInDirect = direct("https://guncelleme.velaron.example/version.json");
    const std::string read = "Ayar dosyası: " + beside.string() + " okundu";
    const std::string unreadable = "ayarlar.json okunamadı (";
    const std::string keysUnknown =
        "); \"releaseKeys\" içerip içermediği bilinemediği için sürüm imzası zorunlu sayılıyor.";
    const auto writeBeside = [this](const std::string& text) { return [this, text] { writeFile(beside, text); }; };

    const struct {
        const char* name;
        std::function<void()> write;
        Answer answer;
        std::map<std::string, std::optional<std::string>> env = {};
        bool needsPermissions = false; // root reads a file of mode 000
    } cases[] = {
        {"missing",
         [] {},
         {"Ayar dosyası: yok (" + beside.string() + " ve " + machineWide.string() + " bulunamadı)",
          builtIn,
          unchecked,
          "holdUpdates: hayır",
          "pinnedAppId: yok",
          builtInDirect,
          {}}},
        {"good",
         writeBeside(good),
         {read, fromSettings, keyed, "holdUpdates: hayır", "pinnedAppId: 1.4", direct(a), {}}},
        {"good, held, behind a proxy with a password",
         writeBeside(R"({"manifestUrl": "https://a.velaron.example", "holdUpdates": true})"),
         {read,
          {fromSettings[0]},
          unchecked,
          "holdUpdates: evet (hiçbir şey indirilmez; kurulu uygulama başlatılır)",
          "pinnedAppId: yok",
          "Vekil sunucu: ortam değişkeni https_proxy: http://proxy.velaron.example:3128",
          {}},
         {{"https_proxy", "http://updater:S3cr3t@proxy.velaron.example:3128"}}},
        {"an address with a password and a token",
         writeBeside(R"({"manifestUrls": ["https://updater:S3cr3t@a.velaron.example/v.json?token=S3cr3t"]})"),
         {read,
          {"Adres: https://a.velaron.example/v.json?token=*** (ayarlar.json)"},
          unchecked,
          "holdUpdates: hayır",
          "pinnedAppId: yok",
          direct("https://a.velaron.example/v.json?token=***"),
          {}}},
        {"a proxy value that is no proxy address",
         writeBeside(R"({"manifestUrl": "https://a.velaron.example"})"),
         {read,
          {fromSettings[0]},
          unchecked,
          "holdUpdates: hayır",
          "pinnedAppId: yok",
          direct(a),
          {"Vekil sunucu adresi okunamadı, kullanılmıyor (ortam değişkeni https_proxy): x"}},
         {{"https_proxy", "htp:/bad::S3cr3t@x"}}},
        {"UTF-16 as Windows Notepad saves it",
         writeBeside(utf16Bytes(good, true, true)),
         {read + " (UTF-16LE)", fromSettings, keyed, "holdUpdates: hayır", "pinnedAppId: 1.4", direct(a), {}}},
        {"UTF-16BE without a mark",
         writeBeside(utf16Bytes(good, false, false)),
         {read + " (UTF-16BE)", fromSettings, keyed, "holdUpdates: hayır", "pinnedAppId: 1.4", direct(a), {}}},
        {"machine-wide file only",
         [&] { writeFile(machineWide, good); },
         {"Ayar dosyası: " + machineWide.string() + " okundu",
          fromSettings,
          keyed,
          "holdUpdates: hayır",
          "pinnedAppId: 1.4",
          direct(a),
          {}}},
        {"a bundled key and no file",
         [&] {
             std::filesystem::create_directories(bin / "assets" / "release-keys");
             std::filesystem::copy_file(key.publicKeyFile, bin / "assets" / "release-keys" / "release.pub");
         },
         {"Ayar dosyası: yok (" + beside.string() + " ve " + machineWide.string() + " bulunamadı)",
          builtIn,
          "Sürüm imzası: zorunlu (" + (bin / "assets" / "release-keys" / "release.pub").string() +
              "); Güvenilen sürüm anahtarları (1 adet): " + key.keyId,
          "holdUpdates: hayır",
          "pinnedAppId: yok",
          builtInDirect,
          {}}},
        {"a key set this user's runs have kept",
         [&] {
             writeFile(
                 kept,
                 Json{{"keysVersion", 2}, {"published", "2026-12-01T09:00:00Z"}, {"keys", {key.publicKeyText}}}.dump());
         },
         {"Ayar dosyası: yok (" + beside.string() + " ve " + machineWide.string() + " bulunamadı)",
          builtIn,
          "Sürüm imzası: zorunlu (" + kept.string() +
              "); Güvenilen sürüm anahtarları (anahtar sürümü 2, 1 adet): " + key.keyId,
          "holdUpdates: hayır",
          "pinnedAppId: yok",
          builtInDirect,
          {}}},
        {"typo in a key",
         writeBeside(R"({"manifestUrlz": ["https://a.velaron.example"]})"),
         {read,
          builtIn,
          unchecked,
          "holdUpdates: hayır",
          "pinnedAppId: yok",
          builtInDirect,
          {"ayarlar.json: bilinmeyen ayar \"manifestUrlz\" \u2014 yok sayıldı."}}},
        {"near-miss names of the key setting",
         writeBeside(R"({"manifestUrls": ["https://a.velaron.example"], "relaseKeys": [")" + key.publicKeyText +
                     "\"]}"),
         {read,
          {fromSettings[0]},
          noKey("relaseKeys"),
          "holdUpdates: hayır",
          "pinnedAppId: yok",
          direct(a),
          {"ayarlar.json: bilinmeyen ayar \"relaseKeys\" \u2014 \"releaseKeys\" için yanlış yazılmış sayılıyor; sürüm "
           "imzası zorunlu, bu ayar kullanılamıyor."}}},
        {"wrong types",
         writeBeside(R"({"manifestUrls": "https://a.velaron.example", "holdUpdates": "true", "pinnedAppId": 5,
                         "releaseKeys": ")" +
                     key.publicKeyText + "\"}"),
         {read,
          builtIn,
          noKey("releaseKeys"),
          "holdUpdates: hayır",
          "pinnedAppId: yok",
          builtInDirect,
          {"ayarlar.json: manifestUrls bir liste olmalı (bulunan: metin) \u2014 ATLANDI.",
           "ayarlar.json: releaseKeys bir dizi değil (bulunan: \"" + key.publicKeyText + "\") \u2014 ATLANDI.",
           "ayarlar.json: holdUpdates true ya da false olmalı (bulunan: metin) \u2014 ATLANDI.",
           "ayarlar.json: pinnedAppId metin olmalı (bulunan: tam sayı) \u2014 ATLANDI."}}},
        {"trailing comma",
         writeBeside(R"({"manifestUrls": ["https://a.velaron.example"], "holdUpdates": true,})"),
         {"Ayar dosyası: " + beside.string() + " okunamadı ([json.exception.parse_error.101]*",
          builtIn,
          unchecked,
          "holdUpdates: hayır",
          "pinnedAppId: yok",
          builtInDirect,
          {unreadable + "[json.exception.parse_error.101]*", unreadable + "[json.exception.parse_error.101]*"}}},
        {"a member written twice",
         writeBeside(R"({"holdUpdates": false, "holdUpdates": true})"),
         {"Ayar dosyası: " + beside.string() + " okunamadı (\"holdUpdates\" alanı iki kez yazılmış)",
          builtIn,
          noKey("releaseKeys"),
          "holdUpdates: hayır",
          "pinnedAppId: yok",
          builtInDirect,
          {unreadable + "\"holdUpdates\" alanı iki kez yazılmış); gömülü liste kullanılıyor.",
           unreadable + "\"holdUpdates\" alanı iki kez yazılmış" + keysUnknown,
           unreadable + "\"holdUpdates\" alanı iki kez yazılmış); holdUpdates ve pinnedAppId uygulanmıyor."}}},
        {"not a regular file",
         [this] { ASSERT_EQ(::mkfifo(beside.c_str(), 0600), 0); },
         {"Ayar dosyası: " + beside.string() + " okunamadı (*",
          builtIn,
          noKey("releaseKeys"),
          "holdUpdates: hayır",
          "pinnedAppId: yok",
          builtInDirect,
          {unreadable + "*", unreadable + "*", unreadable + "*"}}},
        {"unreadable by its user",
         [&] {
             writeFile(beside, good);
             std::filesystem::permissions(beside, std::filesystem::perms::none);
         },
         {"Ayar dosyası: " + beside.string() + " okunamadı (*",
          builtIn,
          noKey("releaseKeys"),
          "holdUpdates: hayır",
          "pinnedAppId: yok",
          builtInDirect,
          {unreadable + "*", unreadable + "*" + keysUnknown, unreadable + "*"}},
         {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPermissions && ::geteuid() == 0) {
            // Root reads a file whatever its mode; the row above (a FIFO) is unreadable for everyone.
            std::cout << "Row \"" << c.name << "\" skipped: running as root, which reads a file of mode 000\n";
            continue;
        }
        std::filesystem::remove(beside);
        std::filesystem::remove(machineWide);
        std::filesystem::remove_all(bin / "assets" / "release-keys");
        std::filesystem::remove(kept);
        c.write();
        const auto finished = check({"--check-settings"}, c.env);
        EXPECT_EQ(finished.exitCode, c.answer.problems.empty() ? 0 : 1) << finished.standardError;
        expectLines(linesOf(finished.standardOutput), c.answer.lines());
        EXPECT_EQ(finished.standardOutput.find("S3cr3t"), std::string::npos);
        EXPECT_EQ(finished.standardError, "");

        // The same answer as one JSON object.
        const auto json = check({"--check-settings", "--json"}, c.env);
        EXPECT_EQ(json.exitCode, finished.exitCode);
        const Json answer = Json::parse(json.standardOutput);
        EXPECT_EQ(answer["ok"], c.answer.problems.empty());
        EXPECT_EQ(answer["problems"].size(), c.answer.problems.size());
        EXPECT_EQ(answer["addresses"].size(), c.answer.addresses.size());
        EXPECT_EQ(answer["pinnedAppId"].is_null(), c.answer.pin == "pinnedAppId: yok");
        EXPECT_EQ(answer["signatures"]["required"], c.answer.signatures != unchecked);
        EXPECT_EQ(json.standardOutput.find("S3cr3t"), std::string::npos);
        if (std::filesystem::exists(beside))
            std::filesystem::permissions(beside, std::filesystem::perms::owner_all);
    }
}

// The program users get answers too, and neither needs a display or starts the toolkit for it.
TEST_F(SettingsCheckTest, TheShippedProgramAnswersWithoutADisplay) {
    writeFile(beside, R"({"manifestUrls": ["https://a.velaron.example"]})");
    const auto finished = check({"--check-settings", "--json"}, {}, kShippedHost.filename());
    EXPECT_EQ(finished.exitCode, 0) << finished.standardError;
    const Json answer = Json::parse(finished.standardOutput);
    EXPECT_EQ(answer["file"]["path"], beside.string());
    EXPECT_EQ(answer["file"]["state"], "read");
    EXPECT_EQ(answer["addresses"],
              Json::array({{{"url", "https://a.velaron.example/version.json"}, {"from", "settings"}}}));
    EXPECT_EQ(finished.standardError, "");
}

} // namespace

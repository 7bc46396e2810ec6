// The administrator's settings: which "ayarlar.json" is read, and its hold and pin.
#include "core/release/address_list.h"
#include "core/settings/admin_settings.h"
#include "core/settings/settings_file.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velaron {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

// The fixture only composes paths under a temporary root and creates nothing there; each test
// places the files it needs. The paths are built from `root`, so it has to stay the first member,
// since members are initialised in declaration order.
class SettingsFileTest : public ::testing::Test {
protected:
    TempDir root;
    // No test creates a file at this path. The lookup has to work from its folder alone, which is
    // where the neighbouring settings file is expected.
    std::filesystem::path program = root / "lib/Velaron_e_Imza_Guncelleyici";
    std::filesystem::path beside = root / "lib/ayarlar.json";
    std::filesystem::path machineWide = root / "etc/velaron-e-imza-guncelleyici/ayarlar.json";
};

TEST_F(SettingsFileTest, TheFileBesideTheProgramComesFirstThenTheMachineWideOne) {
    enum class Entry { None, File, Folder };
    const struct {
        const char* name;
        Entry besideEntry;
        Entry machineEntry;
        // `machineChosen` is the path settingsFilePath must name even when nothing exists; `found`
        // is whether findSettingsFile may return it. They differ when no regular file is there:
        // with neither file, the path beside the program is still named, but the search gives
        // nullopt.
        bool machineChosen;
        bool found;
    } cases[] = {
        {"both: beside the program", Entry::File, Entry::File, false, true},
        {"only beside", Entry::File, Entry::None, false, true},
        {"only machine-wide", Entry::None, Entry::File, true, true},
        {"a folder beside is no file", Entry::Folder, Entry::File, true, true},
        {"a folder machine-wide is no file", Entry::None, Entry::Folder, false, false},
        {"neither", Entry::None, Entry::None, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one root, so what the previous case left in either place has to go
        // first, or a file from "only beside" would still win in "only machine-wide".
        std::filesystem::remove_all(root / "lib");
        std::filesystem::remove_all(root / "etc");
        std::filesystem::create_directories(program.parent_path());
        const auto make = [](const std::filesystem::path& at, Entry e) {
            // Entry::None matches neither branch, so the path stays absent.
            if (e == Entry::File)
                writeFile(at, "{}");
            else if (e == Entry::Folder)
                std::filesystem::create_directories(at);
        };
        make(beside, c.besideEntry);
        make(machineWide, c.machineEntry);

        EXPECT_EQ(settingsFilePath(program, machineWide), c.machineChosen ? machineWide : beside);
        const auto found = findSettingsFile([this] { return program; }, machineWide);
        EXPECT_EQ(found, c.found ? std::optional(c.machineChosen ? machineWide : beside) : std::nullopt);
    }
}

TEST_F(SettingsFileTest, AddressesComeFromTheMachineWideFileWhenNoneStandsBesideTheProgram) {
    // The configured address is a base: the expected result below is the same address with
    // "/version.json" appended.
    writeFile(machineWide, R"({"manifestUrls": ["https://kurum.example/imza"]})");
    Strings log;
    const auto urls =
        okuManifestAdresleri([&](const std::string& l) { log.push_back(l); }, [this] { return program; }, machineWide);
    EXPECT_EQ(urls, Strings{"https://kurum.example/imza/version.json"});
    EXPECT_EQ(log, Strings{"Güncelleme adresleri ayarlar.json dosyasından okundu (1 adet): "
                           "https://kurum.example/imza/version.json"});

    // One beside the program outranks it, even when it only holds other settings.
    writeFile(beside, R"({"holdUpdates": true})");
    // The log still holds the line from the first read; without clearing it, the comparison below
    // would see two lines.
    log.clear();
    // The machine-wide file with its usable address is still in place, yet the built-in list is
    // reported. The two files are not merged: the first one found decides, even for a key it
    // lacks.
    okuManifestAdresleri([&](const std::string& l) { log.push_back(l); }, [this] { return program; }, machineWide);
    EXPECT_EQ(log, Strings{"ayarlar.json içinde geçerli adres yok; gömülü liste kullanılıyor."});
}

TEST(AdminSettingsTest, HoldAndPinAreReadAndMistakesLeaveThemOff) {
    // Builds the full line expected for a value of the wrong type. `found` is the Turkish name of
    // the JSON type met, such as "metin" for a string or "tam sayı" for an integer.
    const auto skipped = [](const std::string& key, const std::string& expected, const std::string& found) {
        return "ayarlar.json: " + key + " " + expected + " (bulunan: " + found + ") \u2014 ATLANDI.";
    };
    const struct {
        const char* name;
        std::optional<std::string> content; // none: no file
        bool hold;
        std::optional<std::string> pin;
        // The complete log is compared, so an empty list also demands silence: a missing file,
        // absent keys, null values and a root that is an array give the defaults without a
        // message. A pin of two blanks is trimmed to nothing and reported, while " 1.4 " becomes
        // "1.4".
        Strings log;
    } cases[] = {
        {"no file", std::nullopt, false, std::nullopt, {}},
        {"neither key", R"({"manifestUrls": []})", false, std::nullopt, {}},
        {"hold", R"({"holdUpdates": true})", true, std::nullopt, {}},
        {"hold off", R"({"holdUpdates": false})", false, std::nullopt, {}},
        {"null values", R"({"holdUpdates": null, "pinnedAppId": null})", false, std::nullopt, {}},
        {"pin trimmed", R"({"pinnedAppId": " 1.4 "})", false, "1.4", {}},
        {"both", R"({"holdUpdates": true, "pinnedAppId": "2"})", true, "2", {}},
        {"hold as text",
         R"({"holdUpdates": "true"})",
         false,
         std::nullopt,
         {skipped("holdUpdates", "true ya da false olmalı", "metin")}},
        {"hold as number",
         R"({"holdUpdates": 1})",
         false,
         std::nullopt,
         {skipped("holdUpdates", "true ya da false olmalı", "tam sayı")}},
        {"pin as number",
         R"({"pinnedAppId": 1})",
         false,
         std::nullopt,
         {skipped("pinnedAppId", "metin olmalı", "tam sayı")}},
        {"empty pin",
         R"({"pinnedAppId": "  "})",
         false,
         std::nullopt,
         {"ayarlar.json: pinnedAppId boş \u2014 ATLANDI."}},
        {"not an object", R"([true])", false, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::optional<std::filesystem::path> file;
        // Without content the optional stays empty, which is how the caller says that no settings
        // file was found; it is not a path to a missing file.
        if (c.content) {
            file = dir / "ayarlar.json";
            writeFile(*file, *c.content);
        }
        Strings log;
        const auto settings = readAdminSettings(file, [&](const std::string& l) { log.push_back(l); });
        EXPECT_EQ(settings.holdUpdates, c.hold);
        EXPECT_EQ(settings.pinnedAppId, c.pin);
        EXPECT_EQ(log, c.log);
    }
}

TEST(AdminSettingsTest, AnUnreadableFileIsLoggedAndHoldsNothing) {
    TempDir dir;
    // The text breaks off inside `true`, so a reader that salvaged what it could would switch the
    // hold on. The parse error has to leave it off instead.
    writeFile(dir / "ayarlar.json", "{\"holdUpdates\": tru");
    Strings log;
    const auto settings = readAdminSettings(dir / "ayarlar.json", [&](const std::string& l) { log.push_back(l); });
    EXPECT_FALSE(settings.holdUpdates);
    // An assertion that stops the test, because the lines below index log[0].
    ASSERT_EQ(log.size(), 1u);
    // The middle of the message is the JSON library's own wording with the position, so only the
    // two ends are compared.
    EXPECT_TRUE(log[0].starts_with("ayarlar.json okunamadı ([json.exception.parse_error.101]")) << log[0];
    EXPECT_TRUE(log[0].ends_with("); holdUpdates ve pinnedAppId uygulanmıyor.")) << log[0];
}

// A pin matches the same id, or an id that continues with a dot right after it. Pin "1" takes
// "1.1.0" but not "10.0", "11" or "1-beta", where another character follows the prefix. Pin "1."
// refuses "1.2" because the character after the prefix is "2". A missing or empty id is refused.
TEST(AdminSettingsTest, APinTakesItsOwnIdAndTheIdsBelowIt) {
    const struct {
        std::string pin;
        std::optional<std::string> appId;
        bool accepted;
    } cases[] = {
        {"1", "1", true},     {"1", "1.1.0", true},     {"1.4", "1.4.2", true}, {"1", "2.0.0", false},
        {"1", "10.0", false}, {"1", "1-beta", false},   {"1.4", "1.40", false}, {"1", std::nullopt, false},
        {"1.", "1.2", false}, {"2.0.0", "2.0.0", true}, {"1", "", false},       {"1", "11", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pinAccepts(c.pin, c.appId), c.accepted) << c.pin << " / " << c.appId.value_or("(none)");
}

} // namespace
} // namespace velaron

// The one reader of "ayarlar.json": its encodings, its broken forms and what the key settings make of them.
#include "core/release/release_keys.h"
#include "core/settings/settings.h"
#include "core/settings/settings_keys.h"
#include "core/settings/settings_text.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velaron {
namespace {

using namespace testing;

// A minisign public key line: "Ed", an 8-byte id and a 32-byte key, in base64.
const std::string kKey = "RWQBAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJicoKQ==";

std::string utf16(const std::string& text, bool littleEndian, bool mark) {
    return utf16Bytes(text, littleEndian, mark);
}

// ASCII text as UTF-32LE: each character followed by three NUL bytes.
std::string utf32le(const std::string& ascii) {
    // The braces build a string of four characters and so keep the NULs, at which a plain literal
    // would end. Read in pairs, each letter becomes itself followed by U+0000, which is why the
    // UTF-32 row below expects UTF-16LE and a parse error rather than a decoding error.
    std::string bytes;
    for (const char c : ascii)
        bytes += std::string{c, '\0', '\0', '\0'};
    return bytes;
}

// Gives failures a readable name. The switch has no default, so a compiler that warns about
// unhandled enumerators points here when a form is added; until it is handled, the new form would
// be printed as "read".
const char* formName(SettingsForm form) {
    switch (form) {
    case SettingsForm::unknownFolder:
        return "unknownFolder";
    case SettingsForm::missing:
        return "missing";
    case SettingsForm::unreadable:
        return "unreadable";
    case SettingsForm::undecodable:
        return "undecodable";
    case SettingsForm::unparsable:
        return "unparsable";
    case SettingsForm::notObject:
        return "notObject";
    case SettingsForm::read:
        break;
    }
    return "read";
}

TEST(SettingsReader, EncodingsAndBrokenForms) {
    // The app id holds letters outside ASCII and an emoji that takes a surrogate pair in UTF-16,
    // so a reader that gets only plain text right fails these rows.
    const std::string keyed = R"({"manifestUrls": ["https://a.velaron.example"], "releaseKeys": [")" + kKey +
                              R"("], "pinnedAppId": "sürüm-ğ-😀"})";
    const std::string unkeyed = R"({"manifestUrls": ["https://a.velaron.example"], "holdUpdates": true})";
    std::string loneSurrogate = utf16(unkeyed, true, true);
    // Bytes 0 and 1 are the mark, 2 and 3 the opening brace, so 4 and 5 are the first quote; they
    // become 00 D8, which is U+D800 in little-endian order, with no low half after it. The length
    // of 2 is given because the literal begins with a NUL.
    loneSurrogate.replace(4, 2, "\x00\xD8", 2);
    const struct {
        const char* name;
        std::string bytes;
        const char* form;
        std::string encoding;
        std::string problem;
        // Expected even of files that cannot be decoded or parsed. A name written with escapes
        // counts, and so do a near miss such as "release_keys" and a plain string in an array. The
        // broken UTF-16 row has one byte too many, an odd length, so decoding fails while the
        // mention is still found.
        bool mentionsKeySetting;
        bool keysRead; // the releaseKeys member came through as written
    } cases[] = {
        {"UTF-8", keyed, "read", "UTF-8", "", true, true},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + keyed, "read", "UTF-8", "", true, true},
        {"UTF-16LE with a mark", utf16(keyed, true, true), "read", "UTF-16LE", "", true, true},
        {"UTF-16LE without a mark", utf16(keyed, true, false), "read", "UTF-16LE", "", true, true},
        {"UTF-16BE with a mark", utf16(keyed, false, true), "read", "UTF-16BE", "", true, true},
        {"UTF-16BE without a mark", utf16(keyed, false, false), "read", "UTF-16BE", "", true, true},
        {"UTF-16 with a lone surrogate", loneSurrogate, "undecodable", "UTF-16LE", "dosya geçerli UTF-16LE değil",
         false, false},
        {"UTF-16 broken, mentioning the keys", utf16(keyed + ",", true, false).append("\x00", 1), "undecodable",
         "UTF-16LE", "dosya geçerli UTF-16LE değil", true, false},
        {"Latin-1 mentioning the keys", "{\"releaseKeys\": [\"" + kKey + "\"], \"pinnedAppId\": \"s\xFCr\xFCm\"}",
         "undecodable", "UTF-8", "dosya geçerli UTF-8 değil", true, false},
        {"trailing comma without the keys", unkeyed.substr(0, unkeyed.size() - 1) + ",}", "unparsable", "UTF-8", "*",
         false, false},
        {"trailing comma, the key written with an escape",
         R"({"manifestUrls": [], "release\u004beys": [")" + kKey + R"("],})", "unparsable", "UTF-8", "*", true, false},
        {"trailing comma, a near miss written with escapes", R"({"relea\u0073e_\u006Beys": [],})", "unparsable",
         "UTF-8", "*", true, false},
        {"trailing comma, UTF-16 and an escape", utf16(R"({"release\u004Beys": [],})", false, true), "unparsable",
         "UTF-16BE", "*", true, false},
        {"UTF-32, which no reader here decodes", utf32le(R"({"releaseKeys": []})"), "unparsable", "UTF-16LE", "*", true,
         false},
        {"a member twice", R"({"holdUpdates": false, "holdUpdates": true})", "unreadable", "UTF-8",
         "\"holdUpdates\" alanı iki kez yazılmış", false, false},
        {"a member twice in UTF-16", utf16(R"({"releaseKeys": [], "releaseKeys": []})", true, true), "unreadable",
         "UTF-16LE", "\"releaseKeys\" alanı iki kez yazılmış", true, false},
        {"not an object", "[\"releaseKeys\"]", "notObject", "UTF-8", "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "ayarlar.json", c.bytes);
        const Settings settings = readSettingsFile(dir / "ayarlar.json");
        EXPECT_STREQ(formName(settings.form), c.form);
        EXPECT_EQ(settings.encoding, c.encoding);
        // A star stands for the JSON library's own message; only its start is compared, so the
        // test does not hang on the rest of the wording.
        if (c.problem == "*")
            EXPECT_TRUE(settings.problem.starts_with("[json.exception.parse_error")) << settings.problem;
        else
            EXPECT_EQ(settings.problem, c.problem);
        EXPECT_EQ(settings.mentionsKeySetting, c.mentionsKeySetting);
        EXPECT_EQ(settings.releaseKeys == Json::array({kKey}), c.keysRead);
        if (settings.form == SettingsForm::read) {
            EXPECT_EQ(settings.pinnedAppId, Json("sürüm-ğ-😀"));
            EXPECT_EQ(settings.manifestUrls, Json::array({"https://a.velaron.example"}));
        }
        // Whatever became of a file that speaks of the keys, signatures stay required.
        std::vector<std::string> lines;
        const auto keys = loadReleaseKeys(settings, {}, SettingsLog([&](const std::string& l) { lines.push_back(l); }));
        // A good file with keys must require signatures, and so must a broken one that mentions
        // them. The unreadable form does so even without a mention, as in the row with
        // "holdUpdates" twice. A broken file of another form that says nothing of the keys, such
        // as the lone surrogate row, does not.
        const bool failedClosed = settings.form == SettingsForm::unreadable || c.mentionsKeySetting;
        EXPECT_EQ(keys.required(), failedClosed) << (lines.empty() ? "" : lines.front());
    }
}

TEST(SettingsReader, UnknownKeysAreKeptInOrderWithTheKeySettingTheyResemble) {
    TempDir dir;
    writeFile(dir / "ayarlar.json", R"({"proxyServer": "x", "relaseKeys": [], "Release_Keys_Version": 2,
                                        "manifestUrlz": [], "holdUpdates": null})");
    const Settings settings = readSettingsFile(dir / "ayarlar.json");
    ASSERT_EQ(settings.form, SettingsForm::read);
    std::vector<std::pair<std::string, std::string>> unknown;
    for (const auto& key : settings.unknownKeys)
        unknown.emplace_back(key.name, key.meant);
    // A name is matched to a key setting across a missing letter, case and underscores.
    // "manifestUrlz" is close to "manifestUrls", but that is not a key setting, so its second part
    // stays empty like that of "proxyServer".
    EXPECT_EQ(unknown, (std::vector<std::pair<std::string, std::string>>{{"proxyServer", ""},
                                                                         {"relaseKeys", "releaseKeys"},
                                                                         {"Release_Keys_Version", "releaseKeysVersion"},
                                                                         {"manifestUrlz", ""}}));
    // A null is kept as written: the consumers tell it from a missing member.
    EXPECT_EQ(settings.holdUpdates, Json(nullptr));
    // This member is not in the file, so it has no value at all, unlike the null above.
    EXPECT_FALSE(settings.pinnedAppId.has_value());
}

// A key added to the known ones but not to the reader would be named unknown and never read.
TEST(SettingsReader, EveryKnownKeyIsRead) {
    // Each key stands alone in its file with a null, so recognising the name cannot depend on a
    // valid value. The library turns the braces, a list of one name and value pair, into an object
    // such as {"holdUpdates":null}.
    for (const char* key : kKnownSettingsKeys) {
        TempDir dir;
        writeFile(dir / "ayarlar.json", Json{{key, nullptr}}.dump());
        const Settings settings = readSettingsFile(dir / "ayarlar.json");
        EXPECT_EQ(settings.form, SettingsForm::read) << key;
        EXPECT_TRUE(settings.unknownKeys.empty()) << key;
    }
}

TEST(SettingsReader, EscapesAreResolvedForTheSearch) {
    // A surrogate pair becomes one character, while a high half alone becomes U+FFFD, the bytes EF
    // BF BD. Text that is no complete escape, with two hex digits in place of four or a single
    // backslash at the end, comes through unchanged.
    const struct {
        std::string text;
        std::string resolved;
    } cases[] = {
        {R"(release\u004beys)", "releaseKeys"},    {R"(\"a\\b\/c\n)", "\"a\\b/c\n"},   {R"(\ud83d\ude00)", "😀"},
        {R"(\ud83d alone)", "\xEF\xBF\xBD alone"}, {R"(\u12 short)", R"(\u12 short)"}, {"ends with \\", "ends with \\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withJsonEscapesResolved(c.text), c.resolved) << c.text;
}

} // namespace
} // namespace velaron

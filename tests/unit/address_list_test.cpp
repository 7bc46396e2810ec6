#include "core/release/address_list.h"

#include "core/publisher_identity.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace velaron {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

// Must match the reader's own fallback list entry for entry. Vectors compare in order, so swapping
// two addresses on one side alone fails each test that expects the fallback.
const Strings kBuiltIn = {
    "https://guncelleme.velaron.example/version.json",  "https://yedek.velaron.example/imza/version.json",
    "https://guncelleme2.velaron.example/version.json", "https://dagitim.velaron.example/guncelleyici/version.json",
    "https://cdn.velaron.example/version.json",
};

const std::string kNoFile = "ayarlar.json yok; gömülü adres listesi kullanılıyor.";
const std::string kNotObject = "ayarlar.json bir JSON nesnesi değil; gömülü liste kullanılıyor.";
const std::string kNoValid = "ayarlar.json içinde geçerli adres yok; gömülü liste kullanılıyor.";
// Logged once per offending entry and without naming it, so [1, null, true] yields this line three
// times.
const std::string kNotText = "ayarlar.json: metin olmayan girdi atlandı.";

std::string skipped(const std::string& written) {
    return "ayarlar.json: \"" + written + "\" https değil ya da geçersiz \u2014 ATLANDI.";
}

// Summary line for a successful read. It counts and lists the final addresses, after normalising
// and removal of duplicates, so four spellings of one address give "(1 adet)" followed by a single
// manifest address.
std::string readFrom(const Strings& addresses) {
    std::string line =
        "Güncelleme adresleri ayarlar.json dosyasından okundu (" + std::to_string(addresses.size()) + " adet): ";
    for (std::size_t i = 0; i < addresses.size(); ++i)
        line += (i ? ", " : "") + addresses[i];
    return line;
}

// Shared by the failures that end in the fallback with a reason: parse errors, bad UTF-8, excess
// size, an entry that is not a regular file, and an exception from the path callback.
std::string unreadable(const std::string& error) {
    return "ayarlar.json okunamadı (" + error + "); gömülü liste kullanılıyor.";
}

// Surrounding blanks, Unicode ones included, are dropped and the rest must be https with a host.
// Text ending in .json in any case is kept; otherwise trailing slashes go and /version.json is
// added. The ending is judged before slashes are stripped, so x.json/ becomes x.json/version.json.
// A query gets no special treatment: x?kanal=beta becomes x?kanal=beta/version.json.
TEST(ManifestAdresineCevir, NormalisesOrRefusesOneAddress) {
    const struct {
        const char* name;
        // A std::string rather than a char pointer, because the NUL case passes an explicit length
        // of 28: 26 characters up to the slash, the NUL and the x. A pointer would end the text at
        // the NUL and turn the case into a valid address.
        std::string input;
        // nullopt means the address is refused.
        std::optional<std::string> expected;
    } cases[] = {
        {"host and path", "https://a.velaron.example/x", "https://a.velaron.example/x/version.json"},
        {"host only", "https://a.velaron.example", "https://a.velaron.example/version.json"},
        {"one trailing slash", "https://a.velaron.example/x/", "https://a.velaron.example/x/version.json"},
        {"many trailing slashes", "https://a.velaron.example/x///", "https://a.velaron.example/x/version.json"},
        {"blanks around", " \t https://a.velaron.example/x \n", "https://a.velaron.example/x/version.json"},
        {"unicode blanks around", "\u00A0\u3000https://a.velaron.example/x\u2003\uFEFF",
         "https://a.velaron.example/x/version.json"},
        {"names a manifest", "https://a.velaron.example/x/version.json", "https://a.velaron.example/x/version.json"},
        {"any .json keeps its case", "https://A.velaron.example/X/Surum.JsOn",
         "https://A.velaron.example/X/Surum.JsOn"},
        {".json followed by a slash is a folder", "https://a.velaron.example/x.json/",
         "https://a.velaron.example/x.json/version.json"},
        {"scheme in capitals keeps them", "HTTPS://a.velaron.example/x", "HTTPS://a.velaron.example/x/version.json"},
        {"port", "https://a.velaron.example:8443/x", "https://a.velaron.example:8443/x/version.json"},
        {"query is plain text", "https://a.velaron.example/x?kanal=beta",
         "https://a.velaron.example/x?kanal=beta/version.json"},
        {"ip6 host", "https://[::1]/x", "https://[::1]/x/version.json"},
        {"http", "http://a.velaron.example/x", std::nullopt},
        {"ftp", "ftp://a.velaron.example/x", std::nullopt},
        {"no scheme", "//a.velaron.example/x", std::nullopt},
        {"relative", "a.velaron.example/x", std::nullopt},
        {"three slashes: empty host", "https:///x", std::nullopt},
        {"no slashes: no host", "https:a.velaron.example/x", std::nullopt},
        {"empty host before port", "https://:443/x", std::nullopt},
        {"blank inside", "https://a velaron.example/x", std::nullopt},
        {"nul inside", std::string("https://a.velaron.example/\0x", 28), std::nullopt},
        {"empty", "", std::nullopt},
        {"only blanks", " \t\u00A0 ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manifestAdresineCevir(c.input), c.expected) << c.name;
}

// One run of the reader with "ayarlar.json" beside a program in a fresh folder.
struct Reading {
    Strings addresses;
    Strings lines;
};

// nullopt leaves the folder without a settings file, while an empty string creates an empty one.
// The two must stay distinct: the first logs kNoFile, the second a parse error.
Reading readWith(const std::optional<std::string>& settings) {
    TempDir dir;
    if (settings)
        writeFile(dir / "ayarlar.json", *settings);
    Reading r;
    // Only the folder part of the supplied path matters here; no file called "program" is created.
    // Both lambdas capture locals by reference, which is enough because they are used while this
    // call runs.
    r.addresses = okuManifestAdresleri([&r](const std::string& line) { r.lines.push_back(line); },
                                       [&dir] { return dir / "program"; });
    return r;
}

// A wrongly typed manifestUrls is passed over silently, but a wrongly typed manifestUrl logs
// kNotText, unless it is null. Parser messages are compared in full, position included: the
// truncated text is 47 characters long, so its error is at column 48. A change in the JSON
// library's wording therefore shows up here.
TEST(OkuManifestAdresleri, SettingsFileCases) {
    const std::string a = "https://a.velaron.example/imza";
    const std::string aManifest = a + "/version.json";
    const std::string bManifest = "https://b.velaron.example/version.json";
    // 1048576 spaces, as many bytes as the limit named in the expected message, so the JSON in
    // front of them takes the file over it. Trailing spaces are valid JSON, which leaves size as
    // the only ground for refusal.
    const std::string bigPadding(1 << 20, ' ');
    const struct {
        const char* name;
        std::optional<std::string> settings;
        Strings addresses;
        // In the order logged: lines about single entries come first, then the one that reports
        // the outcome.
        Strings lines;
    } cases[] = {
        {"no file", std::nullopt, kBuiltIn, {kNoFile}},
        {"variants of one address collapse",
         R"({"manifestUrls": [")" + a + R"(/", "  )" + a + R"(  ", ")" + a + R"(//"], "manifestUrl": ")" + a +
             R"(/version.json"})",
         {aManifest},
         {readFrom({aManifest})}},
        {"single address comes after the list; first occurrence keeps its place",
         R"({"manifestUrls": [")" + a + R"(", "https://b.velaron.example"], "manifestUrl": ")" + a + R"("})",
         {aManifest, bManifest},
         {readFrom({aManifest, bManifest})}},
        {"only manifestUrl", R"({"manifestUrl": "https://b.velaron.example/"})", {bManifest}, {readFrom({bManifest})}},
        {"host case makes a different address",
         R"({"manifestUrls": ["https://b.velaron.example", "https://B.velaron.example"]})",
         {bManifest, "https://B.velaron.example/version.json"},
         {readFrom({bManifest, "https://B.velaron.example/version.json"})}},
        {"refused addresses are named as written",
         R"({"manifestUrls": ["  http://a.velaron.example/x ", "ftp://a.velaron.example", "https:///x",)"
         R"( "https:a.velaron.example", "", "HTTPS://C.velaron.example/Surum.JSON"]})",
         {"HTTPS://C.velaron.example/Surum.JSON"},
         {skipped("  http://a.velaron.example/x "), skipped("ftp://a.velaron.example"), skipped("https:///x"),
          skipped("https:a.velaron.example"), skipped(""), readFrom({"HTTPS://C.velaron.example/Surum.JSON"})}},
        {"non-ASCII in a refused address is logged as it is",
         R"({"manifestUrls": ["http://güncelleme.örnek"]})",
         kBuiltIn,
         {skipped("http://güncelleme.örnek"), kNoValid}},
        {"manifestUrls as one text is ignored silently",
         R"({"manifestUrls": "https://a.velaron.example"})",
         kBuiltIn,
         {kNoValid}},
        {"manifestUrls as an object is ignored silently",
         R"({"manifestUrls": {"x": "https://a.velaron.example"}, "manifestUrl": null})",
         kBuiltIn,
         {kNoValid}},
        {"non-text entries",
         R"({"manifestUrls": [1, null, true]})",
         kBuiltIn,
         {kNotText, kNotText, kNotText, kNoValid}},
        {"nested containers are non-text",
         R"({"manifestUrls": [[], {}], "manifestUrl": "https://b.velaron.example"})",
         {bManifest},
         {kNotText, kNotText, readFrom({bManifest})}},
        {"manifestUrl a number",
         R"({"manifestUrls": ["https://b.velaron.example"], "manifestUrl": 7})",
         {bManifest},
         {kNotText, readFrom({bManifest})}},
        {"manifestUrl false", R"({"manifestUrl": false})", kBuiltIn, {kNotText, kNoValid}},
        {"empty object", "{}", kBuiltIn, {kNoValid}},
        {"other keys are ignored", R"({"manifestUrlz": ["https://b.velaron.example"], "x": 1})", kBuiltIn, {kNoValid}},
        {"array", R"(["https://b.velaron.example"])", kBuiltIn, {kNotObject}},
        {"deeply nested array", std::string(400000, '[') + std::string(400000, ']'), kBuiltIn, {kNotObject}},
        {"null", "null", kBuiltIn, {kNotObject}},
        {"text", R"("https://b.velaron.example")", kBuiltIn, {kNotObject}},
        {"number", "42", kBuiltIn, {kNotObject}},
        {"empty file",
         "",
         kBuiltIn,
         {unreadable("[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing "
                     "value - unexpected end of input; expected '[', '{', or a literal")}},
        {"malformed",
         "{manifestUrl: 1}",
         kBuiltIn,
         {unreadable("[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing "
                     "object key - invalid literal; last read: '{m'; expected string literal")}},
        {"truncated",
         R"({"manifestUrls": ["https://a.velaron.example/x")",
         kBuiltIn,
         {unreadable("[json.exception.parse_error.101] parse error at line 1, column 48: syntax error while parsing "
                     "array - unexpected end of input; expected ']'")}},
        {"not UTF-8",
         "{\"manifestUrl\": \"https://b.velaron.example/\xC3\x28\"}",
         kBuiltIn,
         {unreadable("dosya geçerli UTF-8 değil")}},
        {"UTF-8 encoded surrogate",
         "{\"manifestUrl\": \"https://b.velaron.example/\xED\xA0\x80\"}",
         kBuiltIn,
         {unreadable("dosya geçerli UTF-8 değil")}},
        {"huge, even when it would parse",
         R"({"manifestUrl": "https://b.velaron.example"})" + bigPadding,
         kBuiltIn,
         {unreadable("dosya çok büyük (en çok 1048576 bayt)")}},
    };
    for (const auto& c : cases) {
        const auto r = readWith(c.settings);
        EXPECT_EQ(r.addresses, c.addresses) << c.name;
        EXPECT_EQ(r.lines, c.lines) << c.name;
    }
}

TEST(OkuManifestAdresleri, ExecutablePathFailureGivesBuiltInList) {
    // Kept in a variable so that the expected line can be built from its what(), whose exact text
    // depends on the standard library.
    const std::filesystem::filesystem_error failure("cannot read symlink", "/proc/self/exe",
                                                    std::make_error_code(std::errc::permission_denied));
    Strings lines;
    // The path callback needs its explicit return type: a lambda that only throws would otherwise
    // be deduced to return void. The exception must not escape the reader, which has to log it and
    // return the built-in list.
    const auto addresses = okuManifestAdresleri([&lines](const std::string& line) { lines.push_back(line); },
                                                [&]() -> std::filesystem::path { throw failure; });
    EXPECT_EQ(addresses, kBuiltIn);
    EXPECT_EQ(lines, Strings{unreadable(failure.what())});
}

TEST(OkuManifestAdresleri, SettingsNameHeldByAnotherKindOfEntry) {
    {
        // Reported as a missing file, unlike the FIFO below, which gives a read error.
        SCOPED_TRACE("a directory does not count as the file");
        TempDir dir;
        std::filesystem::create_directory(dir / "ayarlar.json");
        Strings lines;
        EXPECT_EQ(
            okuManifestAdresleri([&](const std::string& l) { lines.push_back(l); }, [&] { return dir / "program"; }),
            kBuiltIn);
        EXPECT_EQ(lines, Strings{kNoFile});
    }
    {
        SCOPED_TRACE("a FIFO is refused without waiting for a writer");
        TempDir dir;
        // Asserted, since without the FIFO the reader would simply find no file. Opening a FIFO
        // for reading normally blocks until a writer appears, so a reader that did so would hang
        // this test instead of failing it.
        ASSERT_EQ(::mkfifo((dir / "ayarlar.json").c_str(), 0600), 0);
        Strings lines;
        EXPECT_EQ(
            okuManifestAdresleri([&](const std::string& l) { lines.push_back(l); }, [&] { return dir / "program"; }),
            kBuiltIn);
        EXPECT_EQ(lines, Strings{unreadable("düzenli bir dosya değil: " + (dir / "ayarlar.json").string())});
    }
}

TEST(OkuManifestAdresleri, ReadsBesideTheGivenProgramNotTheWorkingFolder) {
    TempDir dir;
    writeFile(dir / "bin" / "ayarlar.json", R"({"manifestUrl": "https://b.velaron.example"})");
    // A decoy one level above the program's folder. It holds a valid address, so reading it would
    // change both the result and the log line.
    writeFile(dir / "ayarlar.json", R"({"manifestUrl": "https://wrong.velaron.example"})");
    Strings lines;
    const auto addresses = okuManifestAdresleri([&](const std::string& l) { lines.push_back(l); },
                                                [&] { return dir / "bin" / "program"; });
    EXPECT_EQ(addresses, Strings{"https://b.velaron.example/version.json"});
    EXPECT_EQ(lines, Strings{readFrom({"https://b.velaron.example/version.json"})});
}

TEST(Gomulu, IsTheListTheBuildWasConfiguredWithInItsOrder) {
    const auto list = gomulu();
    ASSERT_EQ(list.size(), kBuiltInUpdateAddressCount);
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i], manifestAdresineCevir(kBuiltInUpdateAddresses[i])) << i;
}

TEST(CurrentExecutablePath, NamesThisTestProgram) {
    const auto path = currentExecutablePath();
    EXPECT_TRUE(path.is_absolute()) << path;
    // Tied to the name of the built test binary; renaming that target means changing this string
    // too.
    EXPECT_EQ(path.filename(), "unit_address_list_test");
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    // Needed besides the check above, because is_regular_file follows symlinks and would accept a
    // link to the program. is_symlink looks at the entry itself, so the path has to be already
    // resolved.
    EXPECT_FALSE(std::filesystem::is_symlink(path)) << path;
}

} // namespace
} // namespace velaron

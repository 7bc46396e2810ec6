/*
 * Checks how a version manifest is read from JSON text and how each fault is reported. The table
 * tests start from validDocument(), change a member or two, write the document out with dump() and
 * compare the fields read or the whole refusal message, which outcome() returns as a plain string.
 * Each case builds its own document, so no change carries over to the next. Input that a Json
 * object cannot hold, such as a member written twice, is given as raw text, and numbers that JSON
 * text cannot hold go through fromJson. Messages are compared exactly, so rewording one in the
 * reader means changing it here.
 */
#include "core/errors.h"
#include "core/platform.h"
#include "core/release/manifest.h"
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace velaron {
namespace {

using namespace std::string_literals;

// The platform key of this build. The main entry of each document is stored under it, so
// releaseFor(kPlatformKey) works wherever the tests run.
const std::string kOurs(kPlatformKey);
// Messages about a release name its fields from "platforms." on, without the "version.json." that
// the messages about top-level members have.
const std::string P = "platforms." + kOurs;
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The same digest as kDigest in capitals. Reading it must give kDigest, which shows that digests
// are lower-cased on the way in.
const std::string kUpperDigest = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
// The brackets keep this apart from the refusal messages, so an accepted document cannot pass for
// an expected refusal.
constexpr const char* kAccepted = "(accepted)";

// Builds one component entry. The name goes into id and url and the size is chosen by the caller,
// so a value read from the wrong component shows up as a mismatch.
Json artifact(const std::string& name, const std::string& pathKey, const std::string& path, int size) {
    Json object = Json::object();
    object["id"] = name + "-1.0";
    object["url"] = "https://updates.example.com/" + name;
    object["size"] = size;
    object["sha256"] = kDigest;
    object[pathKey] = path;
    return object;
}

// Sizes 1000, 2000 and 3000 tell app, runtime and driver apart. The entry is returned by value, so
// a test may edit its copy freely.
Json platformEntry() {
    Json entry = Json::object();
    entry["app"] = artifact("app", "file", "app/signer.jar", 1000);
    entry["runtime"] = artifact("runtime", "executable", "runtime/bin/java", 2000);
    entry["driver"] = artifact("driver", "file", "driver/libpkcs11.so", 3000);
    return entry;
}

// The smallest starting point the tests share: schema version 1 and one platform with all three
// components. It has to stay acceptable as it is, because the refusal tests put down the message
// they get to their own edit.
Json validDocument() {
    Json document = Json::object();
    document["schemaVersion"] = 1;
    document["platforms"] = Json::object();
    document["platforms"][kOurs] = platformEntry();
    return document;
}

// Returns a reference into the document, so an edit through it changes the document itself.
// operator[] adds a member that does not exist yet, so after "platforms" has been erased this call
// would bring it back.
Json& ours(Json& document) {
    return document["platforms"][kOurs];
}
// Shorthand for the component that most field tests edit; the same caution about added members
// applies.
Json& app(Json& document) {
    return ours(document)["app"];
}

// The message of the rejection, or kAccepted.
std::string outcome(std::string_view text) {
    // Only ManifestFormatException counts as a refusal. Another exception, for instance one from
    // the JSON library, passes through and fails the test, so errors of the library must arrive
    // here already translated.
    try {
        VersionManifest::parse(text);
    } catch (const ManifestFormatException& e) {
        // The string is built from a C string and so ends at the first NUL, which the "url NUL
        // inside" case relies on.
        return e.what();
    }
    return kAccepted;
}

// Goes through dump() so that the text reader is part of each check. A member can appear only once
// in a Json object, so repeated members need outcome() with a text written by hand.
std::string outcomeOf(const Json& document) {
    return outcome(document.dump());
}

// The JSON reader's own error text, with any broken UTF-8 it quotes shown as U+FFFD.
std::string readerError(std::string_view text) {
    // Runs the same JSON library on the same text, so the expected message follows the library's
    // wording instead of repeating it here.
    try {
        // The value is not needed, only the exception; the attribute keeps the compiler from
        // warning about it.
        [[maybe_unused]] const Json parsed = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // The library may quote the offending bytes in its message. Decoding and encoding again
        // replaces the broken ones, so that the expected text is valid UTF-8 like the message it
        // is compared with.
        std::string shown;
        for (const char32_t cp : decodeUtf8(e.what()))
            shown += encodeUtf8(cp);
        return shown;
    }
    // Reached when the text was valid JSON after all. The caller checks for this value, because
    // such a row would test nothing.
    return "(no reader error)";
}

using Edit = std::function<void(Json&)>;

// Every value is compared, including the component tag, which does not stand in the document but
// is set by the reader.
TEST(VersionManifestTest, ReadsEveryFieldOfAValidDocument) {
    Json document = validDocument();
    // A second, complete platform, to show that the entries are kept side by side. It counts as a
    // second one only where kPlatformKey is not "windows" itself.
    document["platforms"]["windows"] = platformEntry();
    // Unknown members are ignored in a release and in a component alike; neither this line nor the
    // next may lead to a refusal.
    ours(document)["ignored"] = Json::array({1, 2});
    app(document)["extra"] = "ignored";

    // Written with an indent of two, so that line breaks and blanks between the members are read
    // too.
    const auto manifest = VersionManifest::parse(document.dump(2));
    // ASSERT ends the test here if the count is wrong; the next lines index into the list and
    // would otherwise read past its end.
    ASSERT_EQ(manifest.platforms.size(), 2u);
    EXPECT_EQ(manifest.platforms[0].first, kOurs);
    EXPECT_EQ(manifest.platforms[1].first, "windows");

    // A reference is enough, as manifest stays alive until the end of the test.
    const PlatformRelease& release = manifest.releaseFor(kPlatformKey);
    EXPECT_EQ(release.app.component, Component::App);
    EXPECT_EQ(release.app.id, "app-1.0");
    EXPECT_EQ(release.app.url, "https://updates.example.com/app");
    EXPECT_EQ(release.app.size, 1000);
    EXPECT_EQ(release.app.sha256, kDigest);
    EXPECT_EQ(release.app.file, "app/signer.jar");

    EXPECT_EQ(release.runtime.component, Component::Runtime);
    EXPECT_EQ(release.runtime.id, "runtime-1.0");
    EXPECT_EQ(release.runtime.url, "https://updates.example.com/runtime");
    EXPECT_EQ(release.runtime.size, 2000);
    EXPECT_EQ(release.runtime.sha256, kDigest);
    EXPECT_EQ(release.runtime.executable, "runtime/bin/java");

    // Must hold before the checks below, since using -> on an empty optional is undefined.
    ASSERT_TRUE(release.driver.has_value());
    EXPECT_EQ(release.driver->component, Component::Driver);
    EXPECT_EQ(release.driver->id, "driver-1.0");
    EXPECT_EQ(release.driver->url, "https://updates.example.com/driver");
    EXPECT_EQ(release.driver->size, 3000);
    EXPECT_EQ(release.driver->sha256, kDigest);
    EXPECT_EQ(release.driver->file, "driver/libpkcs11.so");
}

// Each row edits one member and reads one field back as text, so numbers, texts and absent values
// fit the same table.
TEST(VersionManifestTest, AcceptedFormsAreNormalised) {
    using Read = std::function<std::string(const PlatformRelease&)>;
    // "(none)" stands for an empty optional. Blank, empty, null and absent ids all come out that
    // way, so a caller sees one kind of "no id".
    const Read appId = [](const PlatformRelease& r) { return r.app.id.value_or("(none)"); };
    const Read appSize = [](const PlatformRelease& r) { return std::to_string(r.app.size); };
    const Read appUrl = [](const PlatformRelease& r) { return r.app.url; };
    const Read appSha = [](const PlatformRelease& r) { return r.app.sha256; };
    const Read driver = [](const PlatformRelease& r) { return r.driver ? r.driver->file : "(none)"; };
    // Used by the schemaVersion rows: the version itself is not read back, so a value from the far
    // end of the document shows that reading went on normally.
    const Read runtimeSize = [](const PlatformRelease& r) { return std::to_string(r.runtime.size); };

    // Sizes may be written as whole reals: 1e3 gives 1000. The upper limit is tested with
    // 9223372036854774784, which is 2^63 - 1024 and the largest double below 2^63; the next double
    // is 2^63 itself and no longer fits in an int64.
    const struct {
        const char* name;
        Edit edit;
        // Numeric ids become text in their shortest form. From 0.000001 up to just below 1e21 they
        // are written out, with ".0" added to whole reals (1e5 gives "100000.0"); outside that
        // range the exponent form is used (1e-7, 1e+21). Integers get no ".0", so 17 stays "17"
        // while 1024.0 becomes "1024.0".
        Read read;
        std::string expected;
    } cases[] = {
        {"size whole real", [](Json& d) { app(d)["size"] = 1024.0; }, appSize, "1024"},
        {"size with exponent", [](Json& d) { app(d)["size"] = 1e3; }, appSize, "1000"},
        {"size int64 max", [](Json& d) { app(d)["size"] = std::numeric_limits<std::int64_t>::max(); }, appSize,
         "9223372036854775807"},
        {"size largest real below 2^63", [](Json& d) { app(d)["size"] = 9223372036854774784.0; }, appSize,
         "9223372036854774784"},
        {"id integer", [](Json& d) { app(d)["id"] = 17; }, appId, "17"},
        {"id negative integer", [](Json& d) { app(d)["id"] = -3; }, appId, "-3"},
        {"id whole real", [](Json& d) { app(d)["id"] = 1024.0; }, appId, "1024.0"},
        {"id fraction", [](Json& d) { app(d)["id"] = 1.5; }, appId, "1.5"},
        {"id shortest form", [](Json& d) { app(d)["id"] = 0.1; }, appId, "0.1"},
        {"id large real", [](Json& d) { app(d)["id"] = 1e300; }, appId, "1e+300"},
        {"id 1e5 written out", [](Json& d) { app(d)["id"] = 100000.0; }, appId, "100000.0"},
        {"id 1e7 written out", [](Json& d) { app(d)["id"] = 1e7; }, appId, "10000000.0"},
        {"id 0.000001 written out", [](Json& d) { app(d)["id"] = 0.000001; }, appId, "0.000001"},
        {"id 1e-7 in exponent form", [](Json& d) { app(d)["id"] = 1e-7; }, appId, "1e-7"},
        {"id just below 1e21", [](Json& d) { app(d)["id"] = 1.2345678901234568e20; }, appId, "123456789012345680000.0"},
        {"id 1e21 in exponent form", [](Json& d) { app(d)["id"] = 1e21; }, appId, "1e+21"},
        {"id small fraction in exponent form", [](Json& d) { app(d)["id"] = -1.5e-7; }, appId, "-1.5e-7"},
        {"id real zero", [](Json& d) { app(d)["id"] = 0.0; }, appId, "0.0"},
        {"id negative fraction", [](Json& d) { app(d)["id"] = -2.25; }, appId, "-2.25"},
        {"id digits around the point", [](Json& d) { app(d)["id"] = 123.456; }, appId, "123.456"},
        {"id trimmed", [](Json& d) { app(d)["id"] = " \t v1.2\n "; }, appId, "v1.2"},
        {"id Unicode spaces trimmed", [](Json& d) { app(d)["id"] = "\u00A0\u3000v2\u2003\uFEFF\u0085"; }, appId, "v2"},
        {"id inner blank kept", [](Json& d) { app(d)["id"] = " 2024 Mart "; }, appId, "2024 Mart"},
        {"id only blanks", [](Json& d) { app(d)["id"] = " \u00A0 \t"; }, appId, "(none)"},
        {"id empty", [](Json& d) { app(d)["id"] = ""; }, appId, "(none)"},
        {"id null", [](Json& d) { app(d)["id"] = nullptr; }, appId, "(none)"},
        {"id absent", [](Json& d) { app(d).erase("id"); }, appId, "(none)"},
        {"url upper-case scheme kept", [](Json& d) { app(d)["url"] = "HTTPS://Updates.Example.com/A.jar"; }, appUrl,
         "HTTPS://Updates.Example.com/A.jar"},
        {"url trimmed", [](Json& d) { app(d)["url"] = "  https://u.example/a.jar?v=1#x\t"; }, appUrl,
         "https://u.example/a.jar?v=1#x"},
        {"url with port and IPv6 host", [](Json& d) { app(d)["url"] = "https://[::1]:8443/a"; }, appUrl,
         "https://[::1]:8443/a"},
        {"sha256 capitals lowered", [](Json& d) { app(d)["sha256"] = kUpperDigest; }, appSha, kDigest},
        {"sha256 trimmed", [](Json& d) { app(d)["sha256"] = " " + kUpperDigest + "\n"; }, appSha, kDigest},
        {"driver absent", [](Json& d) { ours(d).erase("driver"); }, driver, "(none)"},
        {"driver null", [](Json& d) { ours(d)["driver"] = nullptr; }, driver, "(none)"},
        {"schemaVersion whole real", [](Json& d) { d["schemaVersion"] = 1.0; }, runtimeSize, "2000"},
        {"schemaVersion absent", [](Json& d) { d.erase("schemaVersion"); }, runtimeSize, "2000"},
        {"schemaVersion null", [](Json& d) { d["schemaVersion"] = nullptr; }, runtimeSize, "2000"},
    };
    for (const auto& c : cases) {
        // A fresh document for each row, since the edit changes it in place.
        Json document = validDocument();
        c.edit(document);
        // The try stands inside the loop, so a row that is refused is reported with its name and
        // the remaining rows still run.
        try {
            const auto manifest = VersionManifest::parse(document.dump());
            EXPECT_EQ(c.read(manifest.releaseFor(kPlatformKey)), c.expected) << c.name;
        } catch (const ManifestFormatException& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

// Compares whole messages, so that the path of the field, the rule and the value or type found are
// all checked together.
TEST(VersionManifestTest, RejectionsCarryTheirWholeMessage) {
    // These four pieces hold the wording that many rows share. They begin right after the part of
    // the path that varies: P + ".app.size" + notWhole + "metin)." makes a full message for a text
    // given as size.
    const std::string notWhole = " alanı bayt cinsinden tam sayı olmalı (bulunan: ";
    const std::string digestMessage = ".sha256 alanı 64 karakterlik onaltılık (hex) SHA-256 özeti olmalı (bulunan: \"";
    const std::string badAddress = ".url geçerli bir adres değil (bulunan: \"";
    const std::string notHttps = ".url yalnızca https ile başlayabilir (bulunan: \"";

    // The rows follow the order in which the reader works: document, schema version, platforms,
    // components, then the fields of a component. Rows with two faults fix that order, as the
    // message tells which fault was met first.
    const struct {
        const char* name;
        // The edit may replace the whole document, as the first rows do when they assign a list, a
        // text or null to d.
        Edit edit;
        // Sizes show which check comes first. The integers 0 and -3 are told to be greater than
        // zero, but the reals 0.0 and -2.0 get the whole-number message. Integers from 2^63 on get
        // that message too, although they are whole, because they do not fit in an int64.
        std::string message;
    } cases[] = {
        // The document itself.
        {"document array", [](Json& d) { d = Json::array(); },
         "version.json bir JSON nesnesi olmalı (bulunan: liste)."},
        {"document null", [](Json& d) { d = nullptr; }, "version.json bir JSON nesnesi olmalı (bulunan: boş (null))."},
        {"document text", [](Json& d) { d = "x"; }, "version.json bir JSON nesnesi olmalı (bulunan: metin)."},
        {"document integer", [](Json& d) { d = 1; }, "version.json bir JSON nesnesi olmalı (bulunan: tam sayı)."},
        {"document real", [](Json& d) { d = 1.5; }, "version.json bir JSON nesnesi olmalı (bulunan: ondalık sayı)."},
        {"document boolean", [](Json& d) { d = true; },
         "version.json bir JSON nesnesi olmalı (bulunan: mantıksal değer)."},

        // Schema version, read like a size.
        {"schemaVersion 2", [](Json& d) { d["schemaVersion"] = 2; },
         "version.json şema sürümü desteklenmiyor: 2 (beklenen: 1). Güncelleyicinin yeni bir sürümü "
         "gerekiyor "
         "olabilir."},
        {"schemaVersion 2.0", [](Json& d) { d["schemaVersion"] = 2.0; },
         "version.json şema sürümü desteklenmiyor: 2 (beklenen: 1). Güncelleyicinin yeni bir sürümü "
         "gerekiyor "
         "olabilir."},
        {"schemaVersion before platforms",
         [](Json& d) {
             // Two faults at once: the unsupported version is reported and not the absent
             // platforms, so the version is checked before the rest of the document is looked at.
             d["schemaVersion"] = 3;
             d.erase("platforms");
         },
         "version.json şema sürümü desteklenmiyor: 3 (beklenen: 1). Güncelleyicinin yeni bir sürümü "
         "gerekiyor "
         "olabilir."},
        {"schemaVersion 0", [](Json& d) { d["schemaVersion"] = 0; },
         "version.json.schemaVersion alanı sıfırdan büyük olmalı (bulunan: 0)."},
        {"schemaVersion -1", [](Json& d) { d["schemaVersion"] = -1; },
         "version.json.schemaVersion alanı sıfırdan büyük olmalı (bulunan: -1)."},
        {"schemaVersion text", [](Json& d) { d["schemaVersion"] = "1"; },
         "version.json.schemaVersion" + notWhole + "metin)."},
        {"schemaVersion fraction", [](Json& d) { d["schemaVersion"] = 1.5; },
         "version.json.schemaVersion" + notWhole + "ondalık sayı)."},
        {"schemaVersion boolean", [](Json& d) { d["schemaVersion"] = true; },
         "version.json.schemaVersion" + notWhole + "mantıksal değer)."},

        // Platforms.
        {"platforms absent", [](Json& d) { d.erase("platforms"); }, "version.json.platforms alanı eksik."},
        {"platforms null", [](Json& d) { d["platforms"] = nullptr; }, "version.json.platforms alanı eksik."},
        {"platforms key case",
         [](Json& d) {
             // Member names are compared with their case, so "Platforms" does not stand in for
             // "platforms" and the message says the field is absent.
             d["Platforms"] = d["platforms"];
             d.erase("platforms");
         },
         "version.json.platforms alanı eksik."},
        {"platforms array", [](Json& d) { d["platforms"] = Json::array(); },
         "version.json.platforms alanı nesne olmalı (bulunan: liste)."},
        {"platforms text", [](Json& d) { d["platforms"] = "linux"; },
         "version.json.platforms alanı nesne olmalı (bulunan: metin)."},
        {"platforms empty", [](Json& d) { d["platforms"] = Json::object(); },
         "version.json içinde hiçbir platform tanımlı değil."},
        {"platform entry null", [](Json& d) { d["platforms"]["windows"] = nullptr; },
         "platforms.windows alanı nesne olmalı (bulunan: boş (null))."},
        {"platform entry array", [](Json& d) { d["platforms"]["windows"] = Json::array(); },
         "platforms.windows alanı nesne olmalı (bulunan: liste)."},
        {"other platform lacks runtime",
         [](Json& d) { (d["platforms"]["windows"] = platformEntry()).erase("runtime"); },
         "platforms.windows.runtime alanı eksik."},
        {"first bad platform in document order",
         [](Json& d) {
             // "zeta" is added before "alpha" and both lack their app. The message names zeta, so
             // platforms are read in document order; a reader that sorted them would name alpha.
             Json platforms = Json::object();
             platforms["zeta"] = platformEntry();
             platforms["zeta"].erase("app");
             platforms["alpha"] = platformEntry();
             platforms["alpha"].erase("app");
             d["platforms"] = platforms;
         },
         "platforms.zeta.app alanı eksik."},

        // Components of a release.
        {"app absent", [](Json& d) { ours(d).erase("app"); }, P + ".app alanı eksik."},
        {"app null", [](Json& d) { ours(d)["app"] = nullptr; }, P + ".app alanı eksik."},
        {"app array", [](Json& d) { ours(d)["app"] = Json::array(); }, P + ".app alanı nesne olmalı (bulunan: liste)."},
        {"runtime absent", [](Json& d) { ours(d).erase("runtime"); }, P + ".runtime alanı eksik."},
        {"runtime text", [](Json& d) { ours(d)["runtime"] = "jre"; },
         P + ".runtime alanı nesne olmalı (bulunan: metin)."},
        {"app before runtime",
         [](Json& d) {
             // Both components are gone and only app is reported, so app is read before runtime
             // whatever order the erasures have.
             ours(d).erase("runtime");
             ours(d).erase("app");
         },
         P + ".app alanı eksik."},
        {"driver text", [](Json& d) { ours(d)["driver"] = "yok"; }, P + ".driver alanı nesne olmalı (bulunan: metin)."},
        {"driver array", [](Json& d) { ours(d)["driver"] = Json::array(); },
         P + ".driver alanı nesne olmalı (bulunan: liste)."},
        {"driver false", [](Json& d) { ours(d)["driver"] = false; },
         P + ".driver alanı nesne olmalı (bulunan: mantıksal değer)."},
        {"driver empty object", [](Json& d) { ours(d)["driver"] = Json::object(); }, P + ".driver.url alanı eksik."},
        {"driver validated strictly", [](Json& d) { ours(d)["driver"]["sha256"] = "abc"; },
         P + ".driver" + digestMessage + "abc\")."},

        // id.
        {"id boolean", [](Json& d) { app(d)["id"] = true; },
         P + ".app.id alanı metin olmalı (bulunan: mantıksal değer)."},
        {"id array", [](Json& d) { app(d)["id"] = Json::array({"1"}); },
         P + ".app.id alanı metin olmalı (bulunan: liste)."},
        {"id object", [](Json& d) { app(d)["id"] = Json::object(); },
         P + ".app.id alanı metin olmalı (bulunan: nesne)."},

        // url.
        {"url absent", [](Json& d) { app(d).erase("url"); }, P + ".app.url alanı eksik."},
        {"url key case",
         [](Json& d) {
             // The same case rule one level down, for a member of a component.
             app(d)["URL"] = app(d)["url"];
             app(d).erase("url");
         },
         P + ".app.url alanı eksik."},
        {"url number", [](Json& d) { app(d)["url"] = 5; }, P + ".app.url alanı metin olmalı (bulunan: tam sayı)."},
        {"url blank", [](Json& d) { app(d)["url"] = " \t\u00A0"; }, P + ".app.url alanı boş olamaz."},
        {"url http", [](Json& d) { app(d)["url"] = " http://u.example/a.jar "; },
         P + ".app" + notHttps + "http://u.example/a.jar\")."},
        {"url ftp", [](Json& d) { app(d)["url"] = "ftp://u.example/a.jar"; },
         P + ".app" + notHttps + "ftp://u.example/a.jar\")."},
        {"url without scheme but with host", [](Json& d) { app(d)["url"] = "//u.example/a.jar"; },
         P + ".app" + notHttps + "//u.example/a.jar\")."},
        {"url without scheme or host", [](Json& d) { app(d)["url"] = "u.example/a.jar"; },
         P + ".app" + badAddress + "u.example/a.jar\")."},
        {"url three slashes", [](Json& d) { app(d)["url"] = "https:///a.jar"; },
         P + ".app" + badAddress + "https:///a.jar\")."},
        {"url no slashes", [](Json& d) { app(d)["url"] = "https:a.jar"; }, P + ".app" + badAddress + "https:a.jar\")."},
        {"url empty host with port", [](Json& d) { app(d)["url"] = "https://:443/a.jar"; },
         P + ".app" + badAddress + "https://:443/a.jar\")."},
        {"url blank inside", [](Json& d) { app(d)["url"] = "https://u.example/a b.jar"; },
         P + ".app" + badAddress + "https://u.example/a b.jar\")."},
        // Refused rather than read as "https://u.example/a"; what() ends at the NUL of the quoted text.
        {"url NUL inside", [](Json& d) { app(d)["url"] = "https://u.example/a\0.jar"s; },
         P + ".app" + badAddress + "https://u.example/a"},

        // size.
        {"size absent", [](Json& d) { app(d).erase("size"); }, P + ".app.size alanı eksik."},
        {"size null", [](Json& d) { app(d)["size"] = nullptr; }, P + ".app.size alanı eksik."},
        {"size 0", [](Json& d) { app(d)["size"] = 0; }, P + ".app.size alanı sıfırdan büyük olmalı (bulunan: 0)."},
        {"size -3", [](Json& d) { app(d)["size"] = -3; }, P + ".app.size alanı sıfırdan büyük olmalı (bulunan: -3)."},
        {"size int64 min", [](Json& d) { app(d)["size"] = std::numeric_limits<std::int64_t>::min(); },
         P + ".app.size alanı sıfırdan büyük olmalı (bulunan: -9223372036854775808)."},
        {"size 1.5", [](Json& d) { app(d)["size"] = 1.5; }, P + ".app.size" + notWhole + "ondalık sayı)."},
        {"size 0.0", [](Json& d) { app(d)["size"] = 0.0; }, P + ".app.size" + notWhole + "ondalık sayı)."},
        {"size -2.0", [](Json& d) { app(d)["size"] = -2.0; }, P + ".app.size" + notWhole + "ondalık sayı)."},
        {"size text", [](Json& d) { app(d)["size"] = "1024"; }, P + ".app.size" + notWhole + "metin)."},
        {"size boolean", [](Json& d) { app(d)["size"] = true; }, P + ".app.size" + notWhole + "mantıksal değer)."},
        {"size object", [](Json& d) { app(d)["size"] = Json::object(); }, P + ".app.size" + notWhole + "nesne)."},
        {"size 2^63 integer", [](Json& d) { app(d)["size"] = std::uint64_t{1} << 63; },
         P + ".app.size" + notWhole + "tam sayı)."},
        {"size uint64 max", [](Json& d) { app(d)["size"] = std::numeric_limits<std::uint64_t>::max(); },
         P + ".app.size" + notWhole + "tam sayı)."},
        {"size 2^63 real", [](Json& d) { app(d)["size"] = 9223372036854775808.0; },
         P + ".app.size" + notWhole + "ondalık sayı)."},
        {"size 1e19", [](Json& d) { app(d)["size"] = 1e19; }, P + ".app.size" + notWhole + "ondalık sayı)."},

        // sha256.
        {"sha256 absent", [](Json& d) { app(d).erase("sha256"); }, P + ".app.sha256 alanı eksik."},
        {"sha256 number", [](Json& d) { app(d)["sha256"] = 12; },
         P + ".app.sha256 alanı metin olmalı (bulunan: tam sayı)."},
        {"sha256 empty", [](Json& d) { app(d)["sha256"] = ""; }, P + ".app.sha256 alanı boş olamaz."},
        {"sha256 63 digits", [](Json& d) { app(d)["sha256"] = kDigest.substr(1); },
         P + ".app" + digestMessage + kDigest.substr(1) + "\")."},
        {"sha256 65 digits", [](Json& d) { app(d)["sha256"] = kDigest + "a"; },
         P + ".app" + digestMessage + kDigest + "a\")."},
        {"sha256 with g, quoted trimmed", [](Json& d) { app(d)["sha256"] = "  g" + kDigest.substr(1) + "\n"; },
         P + ".app" + digestMessage + "g" + kDigest.substr(1) + "\")."},
        {"sha256 inner blank", [](Json& d) { app(d)["sha256"] = kDigest.substr(0, 32) + " " + kDigest.substr(32); },
         P + ".app" + digestMessage + kDigest.substr(0, 32) + " " + kDigest.substr(32) + "\")."},

        // file / executable.
        {"file absent", [](Json& d) { app(d).erase("file"); }, P + ".app.file alanı eksik."},
        {"file number", [](Json& d) { app(d)["file"] = 1; }, P + ".app.file alanı metin olmalı (bulunan: tam sayı)."},
        {"file blank", [](Json& d) { app(d)["file"] = "  \u2028 "; }, P + ".app.file alanı boş olamaz."},
        {"executable absent", [](Json& d) { ours(d)["runtime"].erase("executable"); },
         P + ".runtime.executable alanı eksik."},
        {"runtime has no file key",
         [](Json& d) {
             // A runtime path under the name that app and driver use is no substitute: the runtime
             // is read from "executable" alone.
             ours(d)["runtime"]["file"] = "runtime/bin/java";
             ours(d)["runtime"].erase("executable");
         },
         P + ".runtime.executable alanı eksik."},
        {"driver file absent", [](Json& d) { ours(d)["driver"].erase("file"); }, P + ".driver.file alanı eksik."},

        // Fields are read in the order id, url, size, sha256, file.
        {"id before url",
         [](Json& d) {
             // Both values are wrong, and only the id is reported. This pins the order for an
             // optional field too: id may be absent, but when it has a wrong type it stops the
             // reading before url.
             app(d)["id"] = false;
             app(d)["url"] = "http://x";
         },
         P + ".app.id alanı metin olmalı (bulunan: mantıksal değer)."},
        {"url before sha256",
         [](Json& d) {
             // The digest is broken as well, but the address comes first in the reading order.
             app(d)["url"] = "http://u.example/a";
             app(d)["sha256"] = "bad";
         },
         P + ".app" + notHttps + "http://u.example/a\")."},
        {"missing url before missing sha256",
         [](Json& d) {
             // Absent fields follow the same order as wrong ones: the first one that is looked for
             // is named.
             app(d).erase("url");
             app(d).erase("sha256");
         },
         P + ".app.url alanı eksik."},
        {"size before sha256",
         [](Json& d) {
             // A size of the right type but out of range must stop the reading as well, before the
             // broken digest is met.
             app(d)["size"] = 0;
             app(d)["sha256"] = "bad";
         },
         P + ".app.size alanı sıfırdan büyük olmalı (bulunan: 0)."},
        {"sha256 before file",
         [](Json& d) {
             // "/abs" would be refused as an absolute path, but the digest is checked before the
             // path is looked at.
             app(d)["sha256"] = "bad";
             app(d)["file"] = "/abs";
         },
         P + ".app" + digestMessage + "bad\")."},
    };
    for (const auto& c : cases) {
        Json document = validDocument();
        c.edit(document);
        // outcomeOf gives "(accepted)" when nothing is refused, so a row whose fault is no longer
        // noticed fails with that text.
        EXPECT_EQ(outcomeOf(document), c.message) << c.name;
    }
}

// The accepted rows matter as much as the refused ones: they show which odd-looking names must
// stay possible, such as a segment of three dots or a segment ending in a dot.
TEST(VersionManifestTest, TargetPathsStayInsideTheWorkDirectory) {
    // The four helpers build the message for one path rule each. The value is the trimmed text as
    // it was written, with backslashes not yet turned into slashes.
    const auto relative = [](const std::string& field, const std::string& value) {
        return field + " göreli bir yol olmalı; \"/\" veya \"\\\" ile başlayamaz (bulunan: \"" + value + "\").";
    };
    const auto emptySegment = [](const std::string& field, const std::string& value) {
        return field + " boş yol segmenti içeremez (bulunan: \"" + value + "\").";
    };
    // Applies to a segment that is exactly two dots; "a..b" and "..." only contain them and are
    // accepted.
    const auto parent = [](const std::string& field, const std::string& value) {
        return field + " üst dizine çıkan \"..\" segmenti içeremez (bulunan: \"" + value + "\").";
    };
    // A drive is a single ASCII letter before a colon at the start of a segment. "x/D:y" is
    // therefore refused in its second segment, while "1:/x" and "ab:c/d" pass.
    const auto drive = [](const std::string& field, const std::string& value) {
        return field + " sürücü harfi içeremez (bulunan: \"" + value + "\").";
    };
    const std::string appFile = P + ".app.file";
    const std::string runtimeExecutable = P + ".runtime.executable";
    const std::string driverFile = P + ".driver.file";

    // Rows with two faults show the order of the checks. A leading separator comes first: "/../x"
    // is reported as not relative. After that the segments are taken from left to right, so
    // "a//../b" is reported for its empty segment and "../a//b" for its parent segment.
    const struct {
        std::string component;
        std::string key;
        std::string value;
        // Backslashes are stored as slashes and outer blanks are cut, but a leading "./" is kept.
        // Each row fills either this field or the message and leaves the other empty.
        std::string stored;  // when accepted
        std::string message; // when refused
    } cases[] = {
        {"app", "file", "bin\\tool", "bin/tool", ""},
        {"app", "file", "  lib/app.jar \n", "lib/app.jar", ""},
        {"app", "file", "./a", "./a", ""},
        {"app", "file", "a/.../b", "a/.../b", ""},
        {"app", "file", "a..b/c.", "a..b/c.", ""},
        {"app", "file", "1:/x", "1:/x", ""},
        {"app", "file", "ab:c/d", "ab:c/d", ""},
        {"app", "file", "/abs", "", relative(appFile, "/abs")},
        {"app", "file", "\\abs", "", relative(appFile, "\\abs")},
        {"app", "file", " \\abs\\x ", "", relative(appFile, "\\abs\\x")},
        {"app", "file", "/../x", "", relative(appFile, "/../x")},
        {"app", "file", "a//b", "", emptySegment(appFile, "a//b")},
        {"app", "file", "a/", "", emptySegment(appFile, "a/")},
        {"app", "file", "a\\\\b", "", emptySegment(appFile, "a\\\\b")},
        {"app", "file", "a/\\b", "", emptySegment(appFile, "a/\\b")},
        {"app", "file", "a//../b", "", emptySegment(appFile, "a//../b")},
        {"app", "file", "../x", "", parent(appFile, "../x")},
        {"app", "file", "a/../b", "", parent(appFile, "a/../b")},
        {"app", "file", "a\\..\\b", "", parent(appFile, "a\\..\\b")},
        {"app", "file", "../a//b", "", parent(appFile, "../a//b")},
        {"app", "file", "a/..", "", parent(appFile, "a/..")},
        {"app", "file", "C:/x", "", drive(appFile, "C:/x")},
        {"app", "file", "c:", "", drive(appFile, "c:")},
        {"app", "file", "x/D:y", "", drive(appFile, "x/D:y")},
        {"app", "file", "z:\\x", "", drive(appFile, "z:\\x")},
        {"runtime", "executable", "jre\\bin\\java", "jre/bin/java", ""},
        {"runtime", "executable", "/usr/bin/java", "", relative(runtimeExecutable, "/usr/bin/java")},
        {"runtime", "executable", "jre/../../java", "", parent(runtimeExecutable, "jre/../../java")},
        {"driver", "file", "d\\lib.so", "d/lib.so", ""},
        {"driver", "file", "D:\\lib.so", "", drive(driverFile, "D:\\lib.so")},
        {"driver", "file", "lib//x.so", "", emptySegment(driverFile, "lib//x.so")},
    };
    for (const auto& c : cases) {
        Json document = validDocument();
        // Replaces the valid path of one component; the other two keep theirs, so a message can
        // only come from this one.
        ours(document)[c.component][c.key] = c.value;
        const std::string name = c.component + "." + c.key + " = " + c.value;
        // A filled message marks a row that must be refused; the part below is for accepted rows
        // only.
        if (!c.message.empty()) {
            EXPECT_EQ(outcomeOf(document), c.message) << name;
            continue;
        }
        try {
            const auto manifest = VersionManifest::parse(document.dump());
            const PlatformRelease& release = manifest.releaseFor(kPlatformKey);
            // Only the runtime keeps its path under another name. validDocument() has a driver, so
            // the last branch may dereference it.
            const std::string stored = c.component == "app"       ? release.app.file
                                       : c.component == "runtime" ? release.runtime.executable
                                                                  : release.driver->file;
            EXPECT_EQ(stored, c.stored) << name;
        } catch (const ManifestFormatException& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
    }
}

// The message must be a fixed beginning followed by the JSON library's own error text, and it must
// be valid UTF-8 even when the input is not.
TEST(VersionManifestTest, UnreadableTextCarriesTheReadersOwnError) {
    const std::string valid = validDocument().dump();
    // The rows are raw texts, as none of them could be built with Json. 1e400 is well-formed JSON
    // but too large for a double, so the library raises a different error from its parse error;
    // the reader has to translate that one as well. The 100000 open brackets must end in an error
    // message and not exhaust the stack.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"only blanks", " \n "},
        {"open brace", "{"},
        {"truncated early", valid.substr(0, valid.size() / 5)},
        {"truncated in a string", valid.substr(0, valid.find("https") + 5)},
        {"truncated at the end", valid.substr(0, valid.size() - 1)},
        {"trailing comma", "{\"platforms\": {},}"},
        {"comment", "// c\n{}"},
        {"single quotes", "{'platforms': {}}"},
        {"two documents", "{} {}"},
        {"invalid byte in a string", "{\"platforms\": {\"a\xff\": {}}}"},
        {"invalid byte outside a string", "\xff{}"},
        {"overlong encoding", "{\"id\": \"\xc0\xaf\"}"},
        {"encoded surrogate", "{\"id\": \"\xed\xa0\x80\"}"},
        {"truncated sequence", "{\"id\": \"\xc3\"}"},
        {"number overflowing a double", "{\"schemaVersion\": 1e400}"},
        {"unclosed deep nesting", std::string(100000, '[')},
    };
    for (const auto& c : cases) {
        const std::string readerText = readerError(c.text);
        // Guards the table itself: a row whose text the library accepts would otherwise compare
        // against the placeholder.
        ASSERT_NE(readerText, "(no reader error)") << c.name;
        // Taken once and used twice, for the exact comparison and for the UTF-8 check.
        const std::string message = outcome(c.text);
        EXPECT_EQ(message, "version.json geçerli bir JSON değil: " + readerText) << c.name;
        EXPECT_TRUE(isValidUtf8(message)) << c.name;
    }
}

// Covers a long list of platforms and one very long text in the same document.
TEST(VersionManifestTest, LargeInputKeepsDocumentOrder) {
    Json document = validDocument();
    Json platforms = Json::object();
    // Counting down gives an order that neither sorting by name nor sorting by number would
    // produce, so a reader that sorted the platforms would fail below.
    for (int i = 3000; i > 0; --i) {
        platforms["p" + std::to_string(i)] = platformEntry();
        // p3000 has index 0 and p1500 has index 1500, so the own platform added right after it
        // lands at index 1501.
        if (i == 1500)
            platforms[kOurs] = platformEntry();
    }
    document["platforms"] = platforms;
    // An id of 8 MiB, to show that the reader neither limits nor cuts this text.
    const std::string longId(8 * 1024 * 1024, 'v');
    ours(document)["app"]["id"] = longId;

    const auto manifest = VersionManifest::parse(document.dump());
    // 3000 numbered platforms and the own one. ASSERT is needed here because front(), back() and
    // index 1501 are used next.
    ASSERT_EQ(manifest.platforms.size(), 3001u);
    EXPECT_EQ(manifest.platforms.front().first, "p3000");
    EXPECT_EQ(manifest.platforms[1501].first, kOurs);
    EXPECT_EQ(manifest.platforms.back().first, "p1");
    EXPECT_EQ(manifest.releaseFor(kPlatformKey).app.id, longId);
}

TEST(VersionManifestTest, DeepNestingIsRefusedAsNoObject) {
    // The brackets are closed here, so the text is valid JSON and the refusal comes from the
    // manifest's own type check. The same depth left open is refused earlier, with the JSON
    // library's error.
    const std::string text = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(outcome(text), "version.json bir JSON nesnesi olmalı (bulunan: liste).");
}

// The reader alone would take the last of two values, a person reading the file perhaps the first.
TEST(VersionManifestTest, AMemberWrittenTwiceIsRefused) {
    // The rows are put together from text, because assigning a member of a Json object a second
    // time would replace the first value.
    const std::string entry = platformEntry().dump();
    // The path starts with "version.json." even inside a release, unlike the paths built from P in
    // the other messages.
    const auto twice = [](const std::string& path) {
        return path + " alanı iki kez yazılmış; hangi değerin geçerli olduğu belli değil.";
    };
    // Puts a second digest in front of the valid one. The search text "app":{ has 7 characters, so
    // the insertion point is just after the brace, and a length of 0 makes replace() insert
    // without removing anything. It works because dump() without an indent writes no blanks.
    std::string twoDigests = entry;
    twoDigests.replace(twoDigests.find("\"app\":{") + 7, 0, "\"sha256\":\"" + std::string(64, 'a') + "\",");
    const struct {
        const char* name;
        std::string text;
        std::string outcome;
    } cases[] = {
        {"a platform twice", "{\"platforms\": {\"" + kOurs + "\": " + entry + ", \"" + kOurs + "\": 5}}",
         twice("version.json.platforms." + kOurs)},
        {"the platforms twice", "{\"platforms\": {}, \"platforms\": {\"" + kOurs + "\": " + entry + "}}",
         twice("version.json.platforms")},
        {"a digest twice", "{\"platforms\": {\"" + kOurs + "\": " + twoDigests + "}}",
         twice("version.json.platforms." + kOurs + ".app.sha256")},
        {"spelt once with an escape", "{\"platforms\": {}, \"platform\\u0073\": {}}", twice("version.json.platforms")},
        {"the same key in two objects", "{\"platforms\": {\"" + kOurs + "\": " + entry + "}}", kAccepted},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.text), c.outcome) << c.name;
}

// Values that no JSON text can hold but a built document can.
TEST(VersionManifestTest, NonFiniteSizesAreRefused) {
    // For these values dump() would write null, and the size would be reported as absent. That is
    // why they are handed to fromJson directly.
    const struct {
        const char* name;
        double size;
    } cases[] = {
        {"infinity", std::numeric_limits<double>::infinity()},
        {"minus infinity", -std::numeric_limits<double>::infinity()},
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
    };
    // Infinity and NaN are reals without a whole value, so they share the message that 1.5 gets.
    for (const auto& c : cases) {
        Json document = validDocument();
        app(document)["size"] = c.size;
        try {
            VersionManifest::fromJson(document);
            // Reached only when fromJson did not throw; without this line an accepted value would
            // pass unnoticed.
            ADD_FAILURE() << c.name << " accepted";
        } catch (const ManifestFormatException& e) {
            EXPECT_STREQ(e.what(),
                         (P + ".app.size alanı bayt cinsinden tam sayı olmalı (bulunan: ondalık sayı).").c_str())
                << c.name;
        }
    }
}

TEST(VersionManifestTest, ReleaseForListsTheServersPlatformsSorted) {
    // Shifts each letter from lower to upper case by its distance from 'a'. This gives a proper
    // upper-case key only as long as kPlatformKey consists of the letters a to z.
    const std::string upperOurs = [] {
        std::string key = kOurs;
        for (char& ch : key)
            ch = static_cast<char>(ch - 'a' + 'A');
        return key;
    }();
    // Each list is given unsorted where it has several keys, so the order in the message is made
    // by releaseFor and not taken from the document. Capitals come before small letters: "Zebra"
    // stands before "android".
    const struct {
        const char* name;
        std::vector<std::string> keys;
        std::string list;
    } cases[] = {
        {"others only", {"windows", "Zebra", "ios", "android"}, "Zebra, android, ios, windows"},
        {"key differs in case", {upperOurs, "windows"}, upperOurs + ", windows"},
        {"one key", {"windows"}, "windows"},
        // U+1F600 is a surrogate pair (D83D ...) and sorts before U+FF21, unlike in UTF-8 byte order.
        {"UTF-16 order", {"\uFF21", "\U0001F600", "z"}, "z, \U0001F600, \uFF21"},
    };
    for (const auto& c : cases) {
        Json document = validDocument();
        // Empties the platforms, so that the own key is absent and the lookup must fail.
        document["platforms"] = Json::object();
        for (const auto& key : c.keys)
            document["platforms"][key] = platformEntry();
        // Parsing succeeds without an entry for this build; the absence is noticed only when the
        // release is asked for.
        const auto manifest = VersionManifest::parse(document.dump());
        try {
            manifest.releaseFor(kPlatformKey);
            ADD_FAILURE() << c.name << ": found";
        } catch (const ManifestFormatException& e) {
            EXPECT_EQ(std::string(e.what()), "version.json içinde \"" + kOurs +
                                                 "\" platformu tanımlı değil. Sunucuda tanımlı platformlar: " + c.list +
                                                 ".")
                << c.name;
        }
    }

    // The key asked for is the one named, whatever this build is.
    const auto manifest = VersionManifest::parse(validDocument().dump());
    // The document holds kOurs alone, so asking for another key must fail and name that key in the
    // message, not the key of this build.
    try {
        manifest.releaseFor("windows");
        ADD_FAILURE() << "windows found";
    } catch (const ManifestFormatException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "version.json içinde \"windows\" platformu tanımlı değil. Sunucuda tanımlı platformlar: " + kOurs +
                      ".");
    }
}

// The two times are kept as plain text and not checked as times, so a strange value must not keep
// a release from being read.
TEST(VersionManifestTest, ReleaseTimesAreKeptAsWrittenAndNeverRefused) {
    // A null counts as absent. Values of other types are kept as their JSON text: the number gives
    // "1765789200" and the list gives "[1]". A text is kept without its quotes.
    struct {
        const char* name;
        Edit edit;
        std::optional<std::string> published;
        std::optional<std::string> expires;
    } cases[] = {
        {"absent", [](Json&) {}, std::nullopt, std::nullopt},
        {"null",
         [](Json& d) {
             d["published"] = nullptr;
             d["expires"] = nullptr;
         },
         std::nullopt, std::nullopt},
        {"texts",
         [](Json& d) {
             d["published"] = "2026-12-15T09:00:00Z";
             d["expires"] = "2026-12-22T09:00:00Z";
         },
         "2026-12-15T09:00:00Z", "2026-12-22T09:00:00Z"},
        {"not times", [](Json& d) { d["published"] = "dün"; }, "dün", std::nullopt},
        {"other types",
         [](Json& d) {
             // Types that no time could have, to show that even these do not lead to a refusal.
             d["published"] = 1765789200;
             d["expires"] = Json::array({1});
         },
         "1765789200", "[1]"},
    };
    for (const auto& c : cases) {
        Json document = validDocument();
        c.edit(document);
        const auto manifest = VersionManifest::parse(document.dump());
        EXPECT_EQ(manifest.published, c.published) << c.name;
        EXPECT_EQ(manifest.expires, c.expires) << c.name;
        // The platform is still there, so the odd time did not cut the reading short.
        EXPECT_EQ(manifest.platforms.size(), 1u) << c.name;
    }
}

// An absent or null share means 100, so a manifest that does not mention it is meant for everyone.
TEST(VersionManifestTest, RolloutIsAShareFromZeroToAHundred) {
    // What follows "bulunan" depends on the fault: an integer out of range is shown by its value,
    // a value of another type by the name of the type.
    const auto refused = [](const std::string& found) {
        return P + ".rollout alanı 0 ile 100 arasında bir tam sayı olmalı (bulunan: " + found + ").";
    };
    // Stricter than a size: 50.0 is refused although it is whole. The largest uint64 must be shown
    // as 18446744073709551615; read into a signed number first, it would appear as -1.
    const struct {
        const char* name;
        // The optional keeps two cases apart: without a value the key is not written at all, while
        // a value of Json(nullptr) writes an explicit null.
        std::optional<Json> value; // none: the key is left out
        std::string expected;      // the share read, or the whole message
    } cases[] = {
        {"absent", std::nullopt, "100"},
        {"null", Json(nullptr), "100"},
        {"zero", Json(0), "0"},
        {"half", Json(50), "50"},
        {"all", Json(100), "100"},
        {"above a hundred", Json(101), refused("101")},
        {"far above", Json(std::numeric_limits<std::uint64_t>::max()), refused("18446744073709551615")},
        {"negative", Json(-1), refused("-1")},
        {"a real, even a whole one", Json(50.0), refused("ondalık sayı")},
        {"a text", Json("50"), refused("metin")},
        {"a truth value", Json(true), refused("mantıksal değer")},
        {"a list", Json::array({50}), refused("liste")},
    };
    for (const auto& c : cases) {
        Json document = validDocument();
        if (c.value)
            ours(document)["rollout"] = *c.value;
        std::string got;
        try {
            // The manifest is a temporary that lives until the end of this statement, long enough
            // for the share to be turned into text.
            got = std::to_string(VersionManifest::parse(document.dump()).releaseFor(kPlatformKey).rollout);
        } catch (const ManifestFormatException& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(ManifestHelpersTest, DriverSummaryAndDisplayNames) {
    const auto manifest = VersionManifest::parse(validDocument().dump());
    // A copy, so that the id can be removed below without touching the manifest, which is const.
    std::optional<DriverArtifact> driver = manifest.releaseFor(kPlatformKey).driver;
    EXPECT_EQ(manifestDriverOzeti(std::nullopt), ", driver: yok");
    EXPECT_EQ(manifestDriverOzeti(driver), ", driver: driver-1.0 (driver/libpkcs11.so)");
    // Without an id the summary shows "-" in its place and still names the file.
    driver->id.reset();
    EXPECT_EQ(manifestDriverOzeti(driver), ", driver: - (driver/libpkcs11.so)");

    // These names appear in Turkish texts for the user, so a change of wording has to be made on
    // both sides.
    EXPECT_EQ(displayName(Component::Runtime), "Velaron çalışma ortamı");
    EXPECT_EQ(displayName(Component::App), "İmza uygulaması");
    EXPECT_EQ(displayName(Component::Driver), "Kart sürücüsü");
}

TEST(ManifestHelpersTest, SharedPatterns) {
    // Both cases match the pattern; lower-casing is a separate step of the reader.
    EXPECT_TRUE(matchesSha256Pattern(kDigest));
    EXPECT_TRUE(matchesSha256Pattern(kUpperDigest));
    // The whole text has to match. A pattern that allowed a line break at its end would let this
    // one through.
    EXPECT_FALSE(matchesSha256Pattern(kDigest + "\n"));
    // The length is right, 63 + 1 = 64, so the refusal can only come from the letter G, which is
    // no hex digit.
    EXPECT_FALSE(matchesSha256Pattern(kDigest.substr(1) + "G"));
    EXPECT_FALSE(matchesSha256Pattern(""));

    EXPECT_TRUE(matchesDrivePattern("C:"));
    // Only the beginning is looked at, so a drive followed by a path matches as well as the bare
    // "C:".
    EXPECT_TRUE(matchesDrivePattern("z:\\windows"));
    EXPECT_FALSE(matchesDrivePattern("C"));
    EXPECT_FALSE(matchesDrivePattern("1:"));
    // The colon must be the second character, so two letters before it do not form a drive.
    EXPECT_FALSE(matchesDrivePattern("ab:"));
    EXPECT_FALSE(matchesDrivePattern("\xC3\x87:")); // "Ç:" is no drive letter
}

// A patch entry names in "from" the digest of the installed content it applies to. Its own size
// and sha256 are fixed valid values, so a test that needs a fault changes the entry afterwards.
Json patchEntry(const std::string& from, const std::string& name) {
    return Json{{"from", from}, {"url", "https://updates.example.com/" + name}, {"size", 10}, {"sha256", kDigest}};
}

// Round brackets matter: they give 64 times the letter b, while braces would make a text of two
// characters.
const std::string kOtherDigest(64, 'b');

// Patches are optional for each component and keep the order of the document.
TEST(VersionManifestPatches, AreReadWithTheComponent) {
    Json document = validDocument();
    app(document)["patches"] = Json::array({patchEntry(kUpperDigest, "a.zst"), patchEntry(kOtherDigest, "b.zst")});
    ours(document)["runtime"]["patches"] = Json::array({patchEntry(kOtherDigest, "r.zst")});
    // Blanks and capitals together: the seal is trimmed and lower-cased like the digests.
    ours(document)["runtime"]["seal"] = " " + kUpperDigest + " ";
    // auto makes a copy here, which is needed because the manifest is a temporary and is gone
    // after this line.
    const auto release = VersionManifest::parse(document.dump()).releaseFor(kPlatformKey);
    // Must hold before the two entries are indexed.
    ASSERT_EQ(release.app.patches.size(), 2u);
    EXPECT_EQ(release.app.patches[0].from, kDigest); // lower-cased like every digest
    EXPECT_EQ(release.app.patches[0].url, "https://updates.example.com/a.zst");
    EXPECT_EQ(release.app.patches[0].size, 10);
    EXPECT_EQ(release.app.patches[1].from, kOtherDigest);
    ASSERT_EQ(release.runtime.patches.size(), 1u);
    EXPECT_EQ(release.runtime.seal, kDigest);
    // A component without the member gets an empty list and is not refused.
    EXPECT_TRUE(release.driver->patches.empty());
    // A runtime without patches needs no seal, and the optional then stays empty.
    EXPECT_FALSE(VersionManifest::parse(validDocument().dump()).releaseFor(kPlatformKey).runtime.seal);
}

TEST(VersionManifestPatches, RejectionsNameTheField) {
    // The path of the list. Entries add their index counted from zero, so at + "[0].from" is a
    // field of the first patch.
    const std::string at = "platforms." + kOurs + ".app.patches";
    // The fields of a patch follow the rules and the wording of the component's own fields, only
    // under a longer path. What is added are the list rules and the seal, which runtime patches
    // require and app patches do not.
    const struct {
        const char* name;
        Edit edit;
        std::string message;
    } cases[] = {
        {"patches not a list", [](Json& d) { app(d)["patches"] = Json::object(); },
         at + " alanı liste olmalı (bulunan: nesne)."},
        {"entry not an object", [](Json& d) { app(d)["patches"] = Json::array({"x"}); },
         at + "[0] alanı nesne olmalı (bulunan: metin)."},
        {"from missing",
         [](Json& d) {
             // A complete entry with one member taken out, so the message can only be about that
             // member.
             Json p = patchEntry(kDigest, "a");
             p.erase("from");
             app(d)["patches"] = Json::array({p});
         },
         at + "[0].from alanı eksik."},
        {"from not a digest", [](Json& d) { app(d)["patches"] = Json::array({patchEntry("abc", "a")}); },
         at + "[0].from alanı 64 karakterlik onaltılık (hex) SHA-256 özeti olmalı (bulunan: \"abc\")."},
        {"url over http",
         [](Json& d) {
             // A patch may come over https only, just like the component it belongs to.
             Json p = patchEntry(kDigest, "a");
             p["url"] = "http://updates.example.com/a";
             app(d)["patches"] = Json::array({p});
         },
         at + "[0].url yalnızca https ile başlayabilir (bulunan: \"http://updates.example.com/a\")."},
        {"size zero",
         [](Json& d) {
             Json p = patchEntry(kDigest, "a");
             p["size"] = 0;
             app(d)["patches"] = Json::array({p});
         },
         at + "[0].size alanı sıfırdan büyük olmalı (bulunan: 0)."},
        {"sha256 missing",
         [](Json& d) {
             Json p = patchEntry(kDigest, "a");
             p.erase("sha256");
             app(d)["patches"] = Json::array({p});
         },
         at + "[0].sha256 alanı eksik."},
        {"two patches from the same content",
         [](Json& d) {
             // The two digests differ only in case and are equal once lower-cased, so the
             // comparison must come after that step. The second entry, index 1, is reported, with
             // the digest in its lower-case form.
             app(d)["patches"] = Json::array({patchEntry(kDigest, "a"), patchEntry(kUpperDigest, "b")});
         },
         at + "[1].from aynı kurulu içerik için ikinci bir yama (bulunan: \"" + kDigest + "\")."},
        {"runtime patches without a seal",
         [](Json& d) { ours(d)["runtime"]["patches"] = Json::array({patchEntry(kDigest, "r")}); },
         "platforms." + kOurs + ".runtime.seal alanı eksik."},
        {"seal not a digest", [](Json& d) { ours(d)["runtime"]["seal"] = 5; },
         "platforms." + kOurs + ".runtime.seal alanı metin olmalı (bulunan: tam sayı)."},
    };
    for (const auto& c : cases) {
        Json document = validDocument();
        c.edit(document);
        EXPECT_EQ(outcomeOf(document), c.message) << c.name;
    }
}

} // namespace
} // namespace velaron

/*
 * Compares what several mirror addresses serve and reports the differences as text tables or JSON.
 * For each address check() walks the key statements and then fetches the document, which it
 * verifies with the keys met on that walk. Only when the walks are done does it settle the newest
 * keys, pick the reference document and probe the files that the documents name. The results
 * gather in one Report, whose per-address lists share an index with the addresses on the command
 * line. Both printers only read that Report, and its list of differences decides the exit code.
 */
#include "mirror_check.h"

#include "core/release/address_list.h"
#include "core/release/key_chain.h"
#include "core/release/key_statement.h"
#include "core/release/manifest.h"
#include "core/shown_text.h"
#include "core/transfer/http_client.h"
#include "core/transfer/trust_store.h"
#include "mirror_key_chain.h"
#include "mirror_probe.h"
#include "tool_options.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <unistd.h>

namespace {

using velaron::Json;

const char* const kUsage =
    "Kullanım: velaron-manifest --check-mirrors ADRES... --key RW... [--key RW...] [--keys-version N] \\\n"
    "         [--full] [--json]\n"
    "ADRES ayarlar.json'daki gibi yazılır: bir dizin adresi ya da tam version.json adresi. --key anahtar\n"
    "sürümü N'nin (varsayılan 1) anahtarlarıdır. Her adreste version.json'un yanındaki anahtar beyanları\n"
    "(release-keys-N+1.json, ... ve iki imzası) bilgisayarların yürüdüğü gibi doğrulanır; version.json ve imzası\n"
    "alınıp en yeni beyanın anahtarlarıyla doğrulanır; adlandırdığı her dosyanın boyutu (--full ile SHA-256'sı\n"
    "da) denetlenir. Bütün adresler aynı beyanları ve aynı imzalı belgeyi sunuyor ve bütün dosyalar uyuşuyorsa\n"
    "çıkış kodu 0, yoksa 1.\n";

struct CheckOptions {
    std::vector<std::string> addresses;
    std::vector<std::string> keys;
    // The version that the --key keys belong to. The walk first asks for the statement after it,
    // so 1 starts at release-keys-2.json.
    std::int64_t keysVersion = 1;
    bool full = false;
    bool json = false;
};

CheckOptions parseOptions(const std::vector<std::string>& args) {
    CheckOptions options;
    // The list that bare words currently join, or null when none is open. `--check-mirrors A B
    // --key K1 K2` puts A and B in addresses, K1 and K2 in keys. The other options close the list,
    // so a stray word after `--full` is refused and not taken for an address.
    std::vector<std::string>* values = nullptr;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--keys-version") {
            if (i + 1 >= args.size())
                throw ToolUsageError(a + " için bir değer gerekiyor.");
            // The next word is taken as the value whatever it looks like, and `++i` keeps the loop
            // from reading it again as an option.
            options.keysVersion = parseKeysVersion(args[++i]);
            values = nullptr;
        } else if (a == "--check-mirrors") {
            values = &options.addresses;
        } else if (a == "--key") {
            values = &options.keys;
        } else if (a == "--full") {
            options.full = true;
            values = nullptr;
        } else if (a == "--json") {
            options.json = true;
            values = nullptr;
        } else if (a.starts_with("--") || !values) {
            throw ToolUsageError("Bilinmeyen seçenek: " + a);
        } else {
            values->push_back(a);
        }
    }
    if (options.addresses.empty())
        throw ToolUsageError("--check-mirrors en az bir adres ister.");
    return options;
}

// The document the others are measured against: the newest verified one, and of equally new ones the one most
// addresses serve.
const MirrorDocument* referenceOf(const std::vector<MirrorDocument>& documents) {
    // Null when no document qualifies; check() then makes no comparison at all. The result points
    // into `documents`, so that vector must not grow while it is in use.
    const MirrorDocument* best = nullptr;
    std::map<std::string, int> served;
    // Counted in a pass of its own, because the choice below needs the final numbers. Identity is
    // the exact body, so one changed byte makes another document.
    for (const auto& d : documents)
        if (d.signedBody())
            ++served[d.body];
    for (const auto& d : documents) {
        // A document without a publication time cannot be ordered, and one signed by a retired key
        // must not become the measure. This test also lets callers dereference the reference's
        // publishedTime.
        if (!d.signedBody() || !d.publishedTime || d.status == "retired-key")
            continue;
        // The time comes first and the count only breaks ties. With body A at 10:00 on two
        // addresses and B at 10:00 on one, A wins; a body C of 11:00 on a single address beats
        // both. When the counts are equal too, the address given first is kept.
        if (!best || *d.publishedTime > *best->publishedTime ||
            (*d.publishedTime == *best->publishedTime && served[d.body] > served[best->body]))
            best = &d;
    }
    return best;
}

struct Report {
    std::vector<MirrorKeyChain> chains; // per address, as the documents
    NewestKeys newest;
    std::vector<MirrorDocument> documents;
    std::vector<std::string> comparison; // per document: "" (the reference), "older-document", "other-document"
    std::vector<FileProbe> files;
    // Empty means the check passed: the exit code, the JSON "ok" and the closing line of the text
    // report all follow from this list. A new kind of trouble must therefore add an entry here.
    std::vector<std::string> differences;
};

std::string statusText(const std::string& status) {
    static const std::map<std::string, std::string> texts = {
        {"ok", "tamam"},
        {"no-answer", "yanıt yok"},
        {"signature", "imza sorunu"},
        {"retired-key", "eski anahtar"},
        {"expiry", "süre sorunu"},
        {"unreadable", "okunamayan belge"},
        {"older-document", "eski belge"},
        {"other-document", "farklı belge"},
        {"missing", "dosya yok"},
        {"changed", "dosya farklı"},
    };
    // One table serves documents, comparisons and files. A status it does not hold is shown as it
    // stands.
    const auto found = texts.find(status);
    return found == texts.end() ? status : found->second;
}

bool holdsKeyId(const std::vector<velaron::MinisignPublicKey>& keys, const std::string& keyId) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const velaron::MinisignPublicKey& key) { return velaron::keyIdText(key.keyId) == keyId; });
}

Report check(const CheckOptions& options) {
    const auto keys = parseKeyOptions(options.keys);
    const velaron::TransferTimings timings;
    velaron::HttpClient client;
    // Taken once, so that each address is judged against the same moment however long the
    // transfers last.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    Report report;
    for (const auto& address : options.addresses) {
        const auto url = velaron::manifestAdresineCevir(address);
        MirrorKeyChain chain;
        if (url) {
            chain = walkMirrorKeyChain(client, *url, keys, options.keysVersion, timings);
        } else {
            // An address that gives no manifest URL has nothing to walk. It still gets a chain
            // holding the starting keys, which keeps chains and documents at the same index.
            chain.newestVersion = options.keysVersion;
            chain.newestKeys = chain.everyKey = keys;
        }
        // Verified with every key along the way; whether its key is still trusted is judged below.
        report.documents.push_back(fetchMirrorDocument(client, address, chain.everyKey, now, timings));
        // Moved only after the fetch above has used chain.everyKey.
        report.chains.push_back(std::move(chain));
    }
    std::vector<std::string> chainDifferences;
    // Has to wait until the last address is walked, since any of them may hold the newest
    // statement. It also rewrites statuses inside report.chains and may add missing statements
    // there.
    report.newest = compareKeyChains(report.chains, options.addresses, keys, options.keysVersion, chainDifferences);
    // Only an "ok" document is downgraded, so an earlier problem keeps its own text. Say --key is
    // A at version 1 and one address serves a version 2 statement naming only B: a document signed
    // by A on another address passed its fetch, but turns to "retired-key" here. This must come
    // before referenceOf, which skips that status.
    for (auto& d : report.documents)
        if (d.signedBody() && d.status == "ok" && !holdsKeyId(report.newest.keys, d.keyId)) {
            d.status = "retired-key";
            d.problem = "belge " + d.keyId + " anahtarıyla imzalı; en yeni anahtar sürümü " +
                        std::to_string(report.newest.version) + " (" + report.newest.name +
                        ") bu anahtarı içermiyor, güvenilen: " + velaron::keyIdsText(report.newest.keys);
        }

    const MirrorDocument* reference = referenceOf(report.documents);
    std::vector<std::string> checkedBodies;
    for (const auto& d : report.documents) {
        std::string comparison;
        // A document without a publication time, or with one not before the reference's, counts as
        // "other-document" once its body differs.
        if (reference && d.signedBody() && d.body != reference->body)
            comparison =
                d.publishedTime && *d.publishedTime < *reference->publishedTime ? "older-document" : "other-document";
        // Pushed for each document, even with an empty text and before the `continue` below,
        // because the printers read comparison[i] beside documents[i].
        report.comparison.push_back(comparison);
        // A document's own trouble and its comparison are reported apart, so one address can add
        // two entries, such as an expiry problem and an older document.
        if (d.status != "ok")
            report.differences.push_back(d.address + ": " + statusText(d.status) + " (" + d.problem + ")");
        if (comparison == "older-document")
            report.differences.push_back(d.address + ": eski belge (\"published\" " + d.published.value_or("-") +
                                         ", en yenisi " + reference->published.value_or("-") + ")");
        else if (comparison == "other-document")
            report.differences.push_back(d.address + ": farklı belge (\"published\" " + d.published.value_or("-") +
                                         ", en yeni belgeyle aynı değil)");
        // Every file a verified document names, each address once.
        if (!d.signedBody() || d.status == "unreadable" ||
            std::find(checkedBodies.begin(), checkedBodies.end(), d.body) != checkedBodies.end())
            continue;
        checkedBodies.push_back(d.body);
        for (auto& file : filesNamedBy(d.body)) {
            // Different documents may name the same file, which is then probed once. The same URL
            // with another size or SHA-256 is a different claim and is probed again.
            const bool seen = std::any_of(report.files.begin(), report.files.end(), [&](const FileProbe& f) {
                return f.url == file.url && f.size == file.size && f.sha256 == file.sha256;
            });
            if (seen)
                continue;
            probeFile(client, file, options.full, timings);
            if (file.status != "ok")
                report.differences.push_back(file.name + " " + file.url + ": " + statusText(file.status) + " (" +
                                             file.problem + ")");
            report.files.push_back(std::move(file));
        }
    }
    // Found before the document differences, but listed after them.
    report.differences.insert(report.differences.end(), chainDifferences.begin(), chainDifferences.end());
    return report;
}

// Width in characters, not bytes: the table holds Turkish letters.
std::size_t width(const std::string& text) {
    // Counts the bytes that do not continue a UTF-8 character (those of the form 10xxxxxx). "İMZA"
    // takes 5 bytes and gives 4.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void printTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            // The size never shrinks, so rows may differ in length; a new column starts at width
            // 0.
            widths.resize(std::max(widths.size(), row.size()));
            widths[i] = std::max(widths[i], width(row[i]));
        }
    for (const auto& row : rows) {
        std::string line;
        // Each cell but the last is filled up to its column's width plus two spaces: in a column 5
        // wide, a cell of 3 characters gets 4 spaces. std::setw would count bytes and misplace
        // Turkish text.
        for (std::size_t i = 0; i < row.size(); ++i)
            line += row[i] + (i + 1 < row.size() ? std::string(widths[i] - width(row[i]) + 2, ' ') : "");
        std::cout << line << "\n";
    }
}

void printText(const Report& report, bool full) {
    std::vector<std::vector<std::string>> rows = {
        {"ADRES", "İMZA", "YAYIMLANMA", "SON GEÇERLİLİK", "KALAN GÜN", "DURUM"}};
    for (std::size_t i = 0; i < report.documents.size(); ++i) {
        const auto& d = report.documents[i];
        // The document's own trouble goes before the comparison, as there is one column for both.
        // printJson chooses the same way.
        const auto status = d.status != "ok" ? d.status : report.comparison[i].empty() ? "ok" : report.comparison[i];
        rows.push_back({velaron::shownAddress(d.address), d.keyId.empty() ? "-" : d.keyId, d.published.value_or("-"),
                        d.expires.value_or("-"), d.daysLeft ? std::to_string(*d.daysLeft) : "-", statusText(status)});
    }
    printTable(rows);
    std::cout << "\n";
    rows = {{"DOSYA", "ADRES", "BOYUT", full ? "BOYUT VE SHA-256" : "BOYUT DENETİMİ"}};
    for (const auto& f : report.files)
        rows.push_back({f.name, velaron::shownAddress(f.url), std::to_string(f.size), statusText(f.status)});
    printTable(rows);
    std::cout << "\n";
    rows = {{"ANAHTAR BEYANI", "ADRES", "DURUM"}};
    for (std::size_t i = 0; i < report.chains.size(); ++i)
        for (const auto& s : report.chains[i].statements)
            rows.push_back({s.name, velaron::shownAddress(report.documents[i].address), statementStatusText(s.status)});
    // The first row is the heading, so a single row means that no address has a statement to show.
    if (rows.size() > 1) {
        printTable(rows);
        std::cout << "\n";
    }
    if (report.differences.empty()) {
        std::cout << "Bütün adresler aynı imzalı belgeyi sunuyor; bütün dosyalar uyuşuyor.\n";
        return;
    }
    std::cout << "Farklar (" << report.differences.size() << "):\n";
    // The entries were built with the addresses as given, so they pass through scrubAddresses at
    // output, here and in printJson.
    for (const auto& difference : report.differences)
        std::cout << "- " << velaron::scrubAddresses(difference) << "\n";
}

void printJson(const Report& report, bool full) {
    Json out = Json::object();
    out["ok"] = report.differences.empty();
    out["full"] = full;
    out["keysVersion"] = report.newest.version;
    out["keyStatement"] = report.newest.name;
    out["addresses"] = Json::array();
    for (std::size_t i = 0; i < report.documents.size(); ++i) {
        const auto& d = report.documents[i];
        Json a = Json::object();
        a["address"] = velaron::shownAddress(d.address);
        a["url"] = velaron::shownAddress(d.url);
        // A value that is not known becomes null, so that the field is present for each address.
        a["keyId"] = d.keyId.empty() ? Json() : Json(d.keyId);
        a["published"] = d.published ? Json(*d.published) : Json();
        a["expires"] = d.expires ? Json(*d.expires) : Json();
        a["daysLeft"] = d.daysLeft ? Json(*d.daysLeft) : Json();
        a["status"] = d.status != "ok" ? d.status : report.comparison[i].empty() ? "ok" : report.comparison[i];
        a["problem"] = velaron::scrubAddresses(d.problem);
        a["keysVersion"] = report.chains[i].newestVersion;
        a["statements"] = Json::array();
        for (const auto& s : report.chains[i].statements)
            a["statements"].push_back({{"name", s.name},
                                       {"url", velaron::shownAddress(s.url)},
                                       {"status", s.status},
                                       {"problem", velaron::scrubAddresses(s.problem)}});
        out["addresses"].push_back(a);
    }
    out["files"] = Json::array();
    for (const auto& f : report.files)
        out["files"].push_back({{"name", f.name},
                                {"url", velaron::shownAddress(f.url)},
                                {"size", f.size},
                                {"sha256", f.sha256},
                                {"status", f.status},
                                {"problem", velaron::scrubAddresses(f.problem)}});
    out["differences"] = Json::array();
    for (const auto& difference : report.differences)
        out["differences"].push_back(velaron::scrubAddresses(difference));
    std::cout << out.dump(2, ' ', false) << "\n";
}

// The updater's trust store: the platform's plus the certificates shipped beside the program, when it has them.
void loadShippedCertificates() {
    char self[4096];
    const auto length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminating zero, so the length it returns bounds the string below. On
    // failure the function returns without loading anything.
    if (length <= 0)
        return;
    const std::filesystem::path root =
        std::filesystem::path(std::string(self, static_cast<std::size_t>(length))).parent_path();
    // With an error code, a missing or unreadable folder gives false and does not throw. Messages
    // go to stderr, which keeps the JSON on stdout parseable.
    std::error_code ec;
    if (std::filesystem::is_directory(root / "assets", ec))
        velaron::loadBundledCertificates(root, [](const std::string& line) { std::cerr << line << "\n"; });
}

} // namespace

bool isMirrorCheckMode(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--check-mirrors") != args.end();
}

int runMirrorCheck(const std::vector<std::string>& args) {
    return runToolMode(args, kUsage, [&] {
        const auto options = parseOptions(args);
        // Done before check() creates its HttpClient, so that the certificates are loaded ahead of
        // the first request.
        loadShippedCertificates();
        const auto report = check(options);
        if (options.json)
            printJson(report, options.full);
        else
            printText(report, options.full);
        return report.differences.empty() ? 0 : 1;
    });
}

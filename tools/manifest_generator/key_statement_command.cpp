#include "key_statement_command.h"

#include "core/errors.h"
#include "core/release/key_statement.h"
#include "core/release/manifest.h"
#include "core/release/release_freshness.h"
#include "published_file.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace {

const char* const kUsage =
    "Kullanım: velaron-manifest --key-statement --keys-version N --key RW... [--key RW...] \\\n"
    "         --output release-keys-N.json\n"
    "Anahtar sürümü N'nin anahtarlarını bildiren beyanı yazar (N en az 2; ayarlar.json'daki ve pakete gömülü\n"
    "anahtarlar sürüm 1'dir). \"published\" şimdiki zamandır (UTC). Çıktının dizininde önceki beyanlar varsa\n"
    "(release-keys-2.json, ... ve imzaları) doğrulanır ve N en yenisinin bir fazlası olmalıdır.\n"
    "Ardından iki kez imzalayın ve version.json'un yanına yükleyin:\n"
    "  minisign -S -s ESKI.key -m release-keys-N.json -x release-keys-N.json.minisig\n"
    "  minisign -S -s YENI.key -m release-keys-N.json -x release-keys-N.json.next.minisig\n";

// Separate from InputError so that only a wrongly composed command line prints the whole usage
// text; a bad value gets just its message.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    std::optional<std::string> version;
    std::vector<std::string> keys;
    std::optional<std::string> output;
};

// Accepts the options in any order. A repeated --keys-version or --output replaces the earlier
// one, while --key values add up in the order given.
Options parse(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // main picked this command by finding the flag anywhere in the list, so it is skipped
        // wherever it stands.
        if (a == "--key-statement")
            continue;
        if (a != "--keys-version" && a != "--key" && a != "--output")
            throw UsageError("Bilinmeyen seçenek: " + a);
        if (i + 1 >= args.size())
            throw UsageError(a + " için bir değer gerekiyor.");
        // The next argument is taken as the value whatever it looks like, even if it starts with
        // "--".
        const std::string& value = args[++i];
        if (a == "--key")
            options.keys.push_back(value);
        else if (a == "--keys-version")
            options.version = value;
        else
            options.output = value;
    }
    if (!options.version)
        throw UsageError("--keys-version seçeneği gerekli.");
    if (options.keys.empty())
        throw UsageError("En az bir --key gerekli.");
    if (!options.output || options.output->empty())
        throw UsageError("--output seçeneği gerekli.");
    return options;
}

// The whole text must be one number: "3" gives 3, "3x" stops before the end, "" and an overflowing
// number set an error, and "1" is below the minimum.
std::int64_t version(const std::string& text) {
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < 2 || n > velaron::kMaxKeysVersion)
        throw InputError("--keys-version 2 ile " + std::to_string(velaron::kMaxKeysVersion) +
                         " arasında bir tam sayı olmalı (bulunan: \"" + text + "\").");
    return n;
}

struct ChainTop {
    std::int64_t version = velaron::kFirstKeysVersion;
    std::vector<velaron::MinisignPublicKey> keys; // empty for version 1: those are not in the folder
};

// The newest statement in `folder` as the computers walk them (2, 3, ... until one is not there), each with both
// signatures: the first by its own keys (the keys of version 1 are not in the folder), every later one by the
// keys before it and by its own.
ChainTop chainTopIn(const std::filesystem::path& folder) {
    ChainTop top;
    while (top.version < velaron::kMaxKeysVersion) {
        const std::int64_t next = top.version + 1;
        const std::string name = velaron::keyStatementName(next);
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(folder / name, ec)))
            break;
        try {
            const std::string text = readWholeFile(folder / name);
            const std::string own = readWholeFile(folder / (name + ".next.minisig"));
            if (top.keys.empty()) {
                const auto statement = velaron::parseKeyStatement(text);
                velaron::verifyMinisign(text, own, statement.keys);
                top.keys = statement.keys;
            } else {
                top.keys =
                    velaron::verifyKeyStatement(text, readWholeFile(folder / (name + ".minisig")), own, top.keys, next)
                        .statement.keys;
            }
        } catch (const velaron::UpdaterException& e) {
            throw InputError("Anahtar beyanı " + (folder / name).string() + " doğrulanamadı: " + e.message());
        } catch (const std::runtime_error& e) {
            throw InputError("Anahtar beyanı " + (folder / name).string() + " doğrulanamadı: " + e.what());
        }
        top.version = next;
    }
    return top;
}

int write(const Options& options, std::ostream& out) {
    const auto n = version(*options.version);
    const std::filesystem::path output = *options.output;
    // Clients look for exactly this name beside version.json.
    const std::string wanted = velaron::keyStatementName(n);
    if (output.filename() != wanted)
        throw InputError("--output dosyasının adı " + wanted + " olmalı (bulunan: \"" + output.filename().string() +
                         "\"); istemciler beyanı bu adla arar.");
    // Computers walk the statements one version after the other: a gap or a second statement of one version
    // would never be reached, or would change what some of them already trust.
    const auto folder = std::filesystem::absolute(output).parent_path();
    const auto top = chainTopIn(folder);
    if (top.version > velaron::kFirstKeysVersion && n != top.version + 1)
        throw InputError("--keys-version " + std::to_string(n) + ": " + folder.string() +
                         " içindeki en yeni anahtar beyanı " + velaron::keyStatementName(top.version) +
                         "; sıradaki beyan " + std::to_string(top.version + 1) +
                         " olmalı (bilgisayarlar beyanları sırayla yürür, yayımlanmış bir beyan değiştirilmez).");
    velaron::Json keys = velaron::Json::array();
    for (const auto& key : options.keys)
        keys.push_back(key);
    velaron::Json doc = velaron::Json::object();
    doc["keysVersion"] = n;
    doc["published"] =
        velaron::formatRfc3339Utc(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    doc["keys"] = keys;
    const std::string text = doc.dump(2, ' ', false) + "\n";
    // The updater's own reader decides whether clients would accept it.
    velaron::KeyStatement statement;
    try {
        statement = velaron::parseKeyStatement(text);
    } catch (const velaron::UpdaterException& e) {
        throw InputError("Beyan güncelleyici tarafından reddedilir: " + e.message());
    }
    writePublishedFile(output, text);
    out << output.string() << " yazıldı (anahtar sürümü " << n << ": " << velaron::keyIdsText(statement.keys) << ").\n"
        << "Şimdi sürüm " << (n - 1) << " anahtarlarından biriyle ve beyandaki anahtarlardan biriyle imzalayın:\n"
        << "  minisign -S -s ESKI.key -m " << output.string() << " -x " << output.string() << ".minisig\n"
        << "  minisign -S -s YENI.key -m " << output.string() << " -x " << output.string() << ".next.minisig\n";
    if (!top.keys.empty())
        out << "Sürüm " << top.version << " anahtarları (" << velaron::keyStatementName(top.version)
            << "): " << velaron::keyIdsText(top.keys) << ".\n";
    return 0;
}

} // namespace

int runKeyStatementCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        err << kUsage;
        return 0;
    }
    try {
        return write(parse(args), out);
    } catch (const UsageError& e) {
        err << "HATA: " << e.what() << "\n\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        err << "HATA: " << e.what() << "\n";
        return 1;
    }
}

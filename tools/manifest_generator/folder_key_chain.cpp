#include "folder_key_chain.h"

#include "core/errors.h"
#include "core/release/key_statement.h"
#include "published_file.h"

#include <stdexcept>

namespace {

std::string signatureOf(const std::filesystem::path& file, const std::string& statement) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)))
        throw std::runtime_error("Anahtar beyanı " + statement + " doğrulanamadı: imza dosyası " +
                                 file.filename().string() + " yok.");
    return readWholeFile(file);
}

} // namespace

FolderKeyChain::FolderKeyChain(const std::filesystem::path& folder, std::vector<velaron::MinisignPublicKey> startKeys,
                               std::int64_t startVersion) {
    sets_.push_back({startVersion, "--key", std::nullopt, std::move(startKeys), ""});
    while (sets_.back().version < velaron::kMaxKeysVersion) {
        const std::int64_t next = sets_.back().version + 1;
        const std::string name = velaron::keyStatementName(next);
        const auto file = folder / name;
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(file, ec);
        if (!std::filesystem::exists(status))
            break;
        if (!std::filesystem::is_regular_file(status))
            throw std::runtime_error("Anahtar beyanı " + name + " doğrulanamadı: bir dosya değil.");
        const std::string text = readWholeFile(file);
        velaron::VerifiedKeyStatement verified;
        try {
            verified = velaron::verifyKeyStatement(text, signatureOf(folder / (name + ".minisig"), name),
                                                   signatureOf(folder / (name + ".next.minisig"), name),
                                                   sets_.back().keys, next);
        } catch (const velaron::UpdaterException& e) {
            // The first statement is signed by the keys the chain starts from, not by today's.
            const std::string hint = sets_.size() == 1 ? " --key zincirin başladığı anahtarları adlandırır." : "";
            throw std::runtime_error("Anahtar beyanı " + name + " doğrulanamadı: " + e.message() + " (" +
                                     keySetText(sets_.back()) + " ile denendi)." + hint);
        }
        sets_.push_back({next, name, verified.statement.published, verified.statement.keys, text});
    }
}

const KeySet& FolderKeyChain::inForceAt(velaron::UtcTime time) const {
    const KeySet* found = &sets_.front();
    for (const auto& set : sets_)
        if (set.published && *set.published <= time)
            found = &set;
    return *found;
}

std::string keySetText(const KeySet& set) {
    return velaron::keyIdsText(set.keys) + " (anahtar sürümü " + std::to_string(set.version) + ", " + set.statement +
           ")";
}

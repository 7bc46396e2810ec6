#pragma once

#include <filesystem>
#include <string>

namespace velaron::testing {

// A key pair made by the real minisign tool, without a password.
struct MinisignKeyPair {
    std::filesystem::path publicKeyFile;
    std::filesystem::path secretKeyFile;
    std::string publicKeyText; // the base64 line of the .pub file
    std::string keyId;         // as minisign names it in the .pub file's comment
};

// `minisign -G -W` into `dir` as <name>.pub and <name>.key. Throws std::runtime_error when minisign fails.
MinisignKeyPair makeMinisignKeyPair(const std::filesystem::path& dir, const std::string& name);

// `minisign -S` of `file` into `file`.minisig (prehashed "ED", or with `legacy` the "Ed" form of `-l`);
// returns the signature file's text.
std::string minisignSign(const MinisignKeyPair& keys, const std::filesystem::path& file, bool legacy = false,
                         const std::string& trustedComment = "");

} // namespace velaron::testing

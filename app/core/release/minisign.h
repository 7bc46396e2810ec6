#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velaron {

// A minisign signature file is four short lines; anything larger is not one.
inline constexpr std::size_t kMaxSignatureFileBytes = 4 * 1024;

using MinisignKeyId = std::array<unsigned char, 8>;

// An Ed25519 public key in minisign's form: "Ed" + 8-byte key id + 32-byte key, base64-encoded.
struct MinisignPublicKey {
    MinisignKeyId keyId{};
    std::array<unsigned char, 32> key{};
    bool operator==(const MinisignPublicKey&) const = default;
};

// The key id as minisign prints it ("minisign public key 7B5E0C2A1F3D4E6A"): upper-case hex, no leading zeros.
std::string keyIdText(const MinisignKeyId& keyId);

// The base64 text of one key (the second line of a `minisign -G` .pub file); surrounding white space is
// ignored. Throws UpdaterException naming what is wrong.
MinisignPublicKey parseMinisignPublicKey(std::string_view base64Text);

// A whole .pub file: an optional "untrusted comment: " line, then the key line. Throws UpdaterException.
MinisignPublicKey parseMinisignPublicKeyFile(std::string_view fileText);

// What a verified signature tells about the document.
struct VerifiedSignature {
    MinisignKeyId keyId{};
    std::string trustedComment;
};

// The key id a signature file names, read before anything is verified (to learn whether a newer key set is
// needed). Throws UpdaterException when the text is not a signature file.
MinisignKeyId minisignSignerOf(std::string_view signatureFileText);

// Verifies a minisign signature file (legacy "Ed" or prehashed "ED") over `document` against the trusted
// keys, including the global signature over the trusted comment. Nothing of `document` is interpreted here:
// callers parse it only after this returns. Throws UpdaterException with the Turkish reason on any failure.
VerifiedSignature verifyMinisign(std::string_view document, std::string_view signatureFileText,
                                 const std::vector<MinisignPublicKey>& trustedKeys);

} // namespace velaron

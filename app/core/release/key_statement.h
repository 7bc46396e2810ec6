#pragma once

#include "core/release/minisign.h"
#include "core/release/release_freshness.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velaron {

// A key statement names the release keys of version N of the chain. It is published beside version.json as
// "release-keys-<N>.json" with two signatures: "<name>.minisig" by a key trusted at version N-1, and
// "<name>.next.minisig" by one of the keys it names (the publisher holds the new key).
inline constexpr std::size_t kMaxKeyStatementBytes = 64 * 1024;
// The keys built in or set in ayarlar.json are version 1; statements start at 2.
inline constexpr std::int64_t kFirstKeysVersion = 1;
// A version beyond this is refused, so that the next one is still a number.
inline constexpr std::int64_t kMaxKeysVersion = 1'000'000'000;

struct KeyStatement {
    std::int64_t version = 0;
    UtcTime published;
    std::vector<MinisignPublicKey> keys;
};

// "release-keys-<version>.json".
std::string keyStatementName(std::int64_t version);
// The version a file named "release-keys-<N>.json" declares; none for any other name.
std::optional<std::int64_t> keyStatementVersionOf(std::string_view fileName);

// Reads a statement: at most 64 KiB of UTF-8, a JSON object with exactly "keysVersion" (an integer from 2),
// "published" (RFC 3339 UTC) and "keys" (a non-empty list of minisign public key texts, no key id twice). Throws
// UpdaterException naming what is wrong.
KeyStatement parseKeyStatement(std::string_view text);

struct VerifiedKeyStatement {
    KeyStatement statement;
    MinisignKeyId previousSigner; // the key of the previous version that signed ".minisig"
    MinisignKeyId ownSigner;      // the statement's own key that signed ".next.minisig"
};

// Accepts statement `version` only when `previousSignature` verifies against `trusted` (the keys of version-1)
// before a byte of it is read, it reads as a statement of exactly `version`, and `ownSignature` verifies against
// one of the keys it names. Throws UpdaterException with the reason.
VerifiedKeyStatement verifyKeyStatement(std::string_view text, std::string_view previousSignature,
                                        std::string_view ownSignature, const std::vector<MinisignPublicKey>& trusted,
                                        std::int64_t version);

// "7B5E0C2A1F3D4E6A, 2C1A..." for log lines.
std::string keyIdsText(const std::vector<MinisignPublicKey>& keys);

} // namespace velaron

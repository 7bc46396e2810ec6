// A signature file and a key text from outside: every input is refused with the reader's own exception or
// verified; nothing crashes, and no input verifies against a key that did not sign it.
#include "core/errors.h"
#include "core/release/minisign.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)velaron::parseMinisignPublicKeyFile(text);
    } catch (const velaron::UpdaterException&) {
    }
    // An all-zero key: no Ed25519 signature can verify under it.
    const std::vector<velaron::MinisignPublicKey> keys{velaron::MinisignPublicKey{}};
    try {
        (void)velaron::verifyMinisign("{\"schemaVersion\": 1}", text, keys);
        std::abort();
    } catch (const velaron::UpdaterException&) {
    }
    return 0;
}

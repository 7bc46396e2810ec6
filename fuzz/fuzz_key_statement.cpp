// A key statement from outside: every input is refused with the reader's own exception or read into a statement
// that keeps the reader's promises; no input is accepted as signed by a key that did not sign it.
#include "core/errors.h"
#include "core/release/key_statement.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto statement = velaron::parseKeyStatement(text);
        if (statement.version < 2 || statement.version > velaron::kMaxKeysVersion || statement.keys.empty() ||
            size > velaron::kMaxKeyStatementBytes)
            std::abort();
        for (auto it = statement.keys.begin(); it != statement.keys.end(); ++it)
            if (std::any_of(statement.keys.begin(), it, [&](const auto& k) { return k.keyId == it->keyId; }))
                std::abort();
    } catch (const velaron::UpdaterException&) {
    }
    // The input as both signatures: an all-zero key can verify none of them.
    const std::vector<velaron::MinisignPublicKey> keys{velaron::MinisignPublicKey{}};
    try {
        (void)velaron::verifyKeyStatement("{\"keysVersion\": 2}", text, text, keys, 2);
        std::abort();
    } catch (const velaron::UpdaterException&) {
    }
    return 0;
}

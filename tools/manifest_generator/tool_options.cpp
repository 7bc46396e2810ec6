/*
 * Holds the command line checks and the error handling shared by the generator's modes. The
 * parsers throw ToolUsageError, which runToolMode catches and answers with the usage text.
 */
#include "tool_options.h"

#include "core/errors.h"
#include "core/release/key_statement.h"

#include <algorithm>
#include <charconv>
#include <iostream>

std::vector<velaron::MinisignPublicKey> parseKeyOptions(const std::vector<std::string>& texts) {
    if (texts.empty())
        throw ToolUsageError("--key seçeneği gerekli (sürüm anahtarı, minisign .pub dosyasının RW... satırı).");
    std::vector<velaron::MinisignPublicKey> keys;
    for (const auto& text : texts) {
        try {
            keys.push_back(velaron::parseMinisignPublicKey(text));
        } catch (const velaron::UpdaterException& e) {
            throw ToolUsageError("--key \"" + text + "\" bir sürüm anahtarı değil: " + e.message());
        }
    }
    return keys;
}

std::int64_t parseKeysVersion(const std::string& text) {
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops at the first character it can't read, so the end test refuses "12a"; an
    // empty text or an overflow sets `error`.
    if (error != std::errc() || end != text.data() + text.size() || n < 1 || n > velaron::kMaxKeysVersion)
        throw ToolUsageError("--keys-version 1 ile " + std::to_string(velaron::kMaxKeysVersion) +
                             " arasında bir tam sayı olmalı (bulunan: \"" + text + "\").");
    return n;
}

std::string joinUrl(std::string base, std::string path) {
    // Slashes are trimmed on both sides of the seam, so exactly one joins them; an empty path
    // leaves a trailing slash.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    while (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    return base + "/" + path;
}

int runToolMode(const std::vector<std::string>& args, const char* usage, const std::function<int()>& body) {
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::cerr << usage;
        return 0;
    }
    // ToolUsageError is itself a std::exception, so its handler must come first or a wrong command
    // line would exit with 1.
    try {
        return body();
    } catch (const ToolUsageError& e) {
        std::cerr << "HATA: " << e.what() << "\n\n" << usage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "HATA: " << e.what() << "\n";
        return 1;
    }
}

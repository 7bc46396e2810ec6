#include "core/settings/settings_keys.h"

#include <algorithm>
#include <vector>

namespace velaron {

namespace {

constexpr std::size_t kMaxEdits = 2;

std::string normalised(std::string_view key) {
    std::string out;
    for (const char c : key) {
        if (c == '_' || c == '-')
            continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// Optimal string alignment distance, given up once it must exceed kMaxEdits.
bool withinEdits(const std::string& a, const std::string& b) {
    const std::size_t n = a.size(), m = b.size();
    if ((n > m ? n - m : m - n) > kMaxEdits)
        return false;
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m] <= kMaxEdits;
}

} // namespace

bool isKnownSettingsKey(std::string_view key) {
    return std::find(std::begin(kKnownSettingsKeys), std::end(kKnownSettingsKeys), key) != std::end(kKnownSettingsKeys);
}

bool isNearMiss(std::string_view key, std::string_view wanted) {
    return key != wanted && withinEdits(normalised(key), normalised(wanted));
}

std::string keySettingMeant(std::string_view key) {
    for (const char* wanted : kKeySettingsKeys)
        if (isNearMiss(key, wanted))
            return wanted;
    return {};
}

std::vector<std::string> quotedTexts(std::string_view text) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while ((at = text.find('"', at)) != std::string_view::npos) {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] != '"')
            end += text[end] == '\\' ? 2 : 1;
        if (end >= text.size())
            break;
        found.emplace_back(text.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return found;
}

} // namespace velaron

#include "core/install/disk_space.h"
#include "core/errors.h"
#include "core/format_size.h"
#include "core/install/process.h"
#include "core/text.h"

#include <charconv>
#include <limits>
#include <string_view>

namespace velaron {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::vector<std::string_view> splitAtBlanks(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i]))
            ++i;
        if (i > start)
            fields.push_back(text.substr(start, i - start));
    }
    return fields;
}

// Free bytes from "df -Pk" output: the fourth column (available 1024-byte blocks) of its last line.
std::optional<std::int64_t> availableBytes(std::string_view output) {
    const std::string trimmed = trim(output);
    const std::string_view text = trimmed;
    const auto lastBreak = text.rfind('\n');
    if (lastBreak == std::string_view::npos)
        return std::nullopt; // fewer than two lines
    const auto fields = splitAtBlanks(text.substr(lastBreak + 1));
    if (fields.size() < 4)
        return std::nullopt;
    const auto field = fields[3];
    std::int64_t blocks = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), blocks);
    if (error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    constexpr std::int64_t kBlock = 1024;
    if (blocks > std::numeric_limits<std::int64_t>::max() / kBlock ||
        blocks < std::numeric_limits<std::int64_t>::min() / kBlock)
        return std::nullopt;
    return blocks * kBlock;
}

} // namespace

std::optional<std::int64_t> freeDiskSpace(const std::filesystem::path& directory, Reporter& reporter) {
    try {
        const auto result = runProcess("df", {"-Pk", directory.string()});
        if (result.exitCode != 0)
            return std::nullopt;
        return availableBytes(result.standardOutput);
    } catch (const std::exception& e) {
        reporter.log(std::string("Boş disk alanı sorgulanamadı: ") + e.what());
        return std::nullopt;
    }
}

void ensureFreeSpace(const std::filesystem::path& directory, std::int64_t required, const std::string& purpose,
                     Reporter& reporter) {
    const auto free = freeDiskSpace(directory, reporter);
    if (!free) {
        reporter.log("Boş disk alanı öğrenilemedi (" + purpose + "); denetim atlanıyor.");
        return;
    }
    reporter.log("Boş disk alanı: " + formatSize(*free) + " (" + purpose + " için gereken \u2248 " +
                 formatSize(required) + ")");
    if (*free < required)
        throw UpdaterException("Diskte yeterli boş alan yok: " + purpose + " için yaklaşık " + formatSize(required) +
                               " gerekiyor, boş alan " + formatSize(*free) +
                               ". Yer açıp yeniden deneyin. Dizin: " + directory.string());
}

} // namespace velaron

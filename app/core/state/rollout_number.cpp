#include "core/state/rollout_number.h"

#include "core/durable.h"
#include "core/errors.h"
#include "core/text.h"

#include <charconv>
#include <optional>
#include <random>

namespace velaron {

namespace {

constexpr std::size_t kMaxRecordBytes = 64;

std::optional<int> readKept(const std::filesystem::path& file, const LogFunction& log) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
        return std::nullopt;
    try {
        const std::string text = trim(readLocalFile(file, kMaxRecordBytes));
        int number = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error == std::errc() && end == text.data() + text.size() && number >= 0 && number <= 99)
            return number;
        log(std::string(kRolloutNumberName) + " anlaşılamadı; yeni yayılım sayısı çekiliyor.");
    } catch (...) {
        log(std::string(kRolloutNumberName) + " okunamadı (" + errorText(std::current_exception()) +
            "); yeni yayılım sayısı çekiliyor.");
    }
    return std::nullopt;
}

int draw() {
    std::random_device source;
    return std::uniform_int_distribution<int>(0, 99)(source);
}

} // namespace

int rolloutNumber(const std::filesystem::path& workDir, const LogFunction& log) {
    const auto file = workDir / kRolloutNumberName;
    if (const auto kept = readKept(file, log))
        return *kept;
    const int number = draw();
    try {
        replaceFileDurably(file, workDir / (std::string(kRolloutNumberName) + "." + uniqueTempSuffix() + ".part"),
                           std::to_string(number) + "\n");
        log("Yayılım sayısı çekildi: " + std::to_string(number) + " (" + file.string() + ")");
    } catch (const std::exception& e) {
        log("Yayılım sayısı kaydedilemedi (" + std::string(e.what()) + "); bu başlatma için " + std::to_string(number) +
            " kullanılıyor.");
    }
    return number;
}

} // namespace velaron

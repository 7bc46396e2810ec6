/*
 * Settles which manifest addresses a run tries and in what order. readManifestAddresses passes the
 * entries of the settings through manifestAdresineCevir, drops refusals and repeats, and falls
 * back to gomulu() when nothing usable remains; the flag in its result tells which list won. The
 * built-in list goes through the same normaliser, so both sources yield https addresses of one
 * form. okuManifestAdresleri joins this to reading the settings file, for callers that need just
 * the list.
 */
#include "core/release/address_list.h"

#include "core/publisher_identity.h"
#include "core/release/manifest.h"
#include "core/text.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#if defined(__APPLE__)
#include <climits>
#include <cstdlib>
#include <mach-o/dyld.h>
#endif

namespace velaron {

namespace {

// Given at configure time (VELARON_UPDATE_ADDRESSES).
constexpr const auto& kBuiltInAddresses = kBuiltInUpdateAddresses;

// Owns one uriparser result. The views it hands out point into the parsed text, which must outlive
// them, and the members are freed just when parsing succeeded.
class ParsedUri {
public:
    explicit ParsedUri(std::string_view text) {
        const char* errorPos = nullptr;
        ok_ = uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), &errorPos) == URI_SUCCESS;
    }
    ~ParsedUri() {
        if (ok_)
            uriFreeUriMembersA(&uri_);
    }
    // A copy would free the same members twice.
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;

    bool ok() const { return ok_; }
    std::string_view scheme() const { return range(uri_.scheme); }
    std::string_view host() const { return range(uri_.hostText); }

private:
    // uriparser marks an absent part with null pointers, and afterLast stands one past the end, so
    // the difference is the length.
    static std::string_view range(const UriTextRangeA& r) {
        if (!r.first || !r.afterLast)
            return {};
        return {r.first, static_cast<std::size_t>(r.afterLast - r.first)};
    }
    UriUriA uri_{};
    bool ok_ = false;
};

// Collects pointers to the elements, so the settings must outlive the list; a member that is
// absent or no array adds nothing.
void candidatesOf(const std::optional<Json>& member, std::vector<const Json*>& into) {
    if (member && member->is_array())
        for (const auto& element : *member)
            into.push_back(&element);
}

} // namespace

ManifestAddresses readManifestAddresses(const Settings& settings, const SettingsLog& log) {
    switch (settings.form) {
    case SettingsForm::missing:
        log.note("ayarlar.json yok; gömülü adres listesi kullanılıyor.");
        return {gomulu(), false};
    case SettingsForm::notObject:
        log.problem("ayarlar.json bir JSON nesnesi değil; gömülü liste kullanılıyor.");
        return {gomulu(), false};
    case SettingsForm::read:
        break;
    default:
        log.problem("ayarlar.json okunamadı (" + settings.problem + "); gömülü liste kullanılıyor.");
        return {gomulu(), false};
    }

    std::vector<const Json*> candidates;
    if (settings.manifestUrls && !settings.manifestUrls->is_array() && !settings.manifestUrls->is_null())
        log.unlogged("ayarlar.json: manifestUrls bir liste olmalı (bulunan: " +
                     turkishTypeName(*settings.manifestUrls) + ") — ATLANDI.");
    candidatesOf(settings.manifestUrls, candidates);
    // Added last, so the single address is tried after those of the list.
    if (settings.manifestUrl && !settings.manifestUrl->is_null())
        candidates.push_back(&*settings.manifestUrl);

    std::vector<std::string> result;
    for (const Json* candidate : candidates) {
        if (!candidate->is_string()) {
            log.problem("ayarlar.json: metin olmayan girdi atlandı.");
            continue;
        }
        const auto& written = candidate->get_ref<const std::string&>();
        const auto address = manifestAdresineCevir(written);
        if (!address) {
            log.problem("ayarlar.json: \"" + written + "\" https değil ya da geçersiz \u2014 ATLANDI.");
            continue;
        }
        // Compared in normal form, so a folder written with and without a trailing slash counts
        // once, at its first place.
        if (std::find(result.begin(), result.end(), *address) == result.end())
            result.push_back(*address);
    }

    if (result.empty()) {
        log.note("ayarlar.json içinde geçerli adres yok; gömülü liste kullanılıyor.");
        return {gomulu(), false};
    }
    log.note("Güncelleme adresleri ayarlar.json dosyasından okundu (" + std::to_string(result.size()) +
             " adet): " + joined(result, ", "));
    return {result, true};
}

std::optional<std::string> manifestAdresineCevir(std::string_view text) {
    const auto trimmed = trim(text);
    if (trimmed.empty())
        return std::nullopt;

    const ParsedUri uri(trimmed);
    if (!uri.ok() || uri.host().empty())
        return std::nullopt;
    if (asciiLower(uri.scheme()) != "https")
        return std::nullopt;

    // The suffix test ignores case, but the address is returned as written because a server may
    // tell cases apart.
    if (asciiLower(trimmed).ends_with(".json"))
        return std::string(trimmed);

    auto base = trimmed;
    // Strips the whole run of slashes: a folder "updates//" becomes "updates/version.json".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return std::string(base) + "/version.json";
}

std::vector<std::string> gomulu() {
    std::vector<std::string> list;
    // A configured address that does not normalise is left out without a message, so the list may
    // be shorter or empty.
    for (const char* address : kBuiltInAddresses)
        if (auto normalised = manifestAdresineCevir(address))
            list.push_back(std::move(*normalised));
    return list;
}

std::filesystem::path currentExecutablePath() {
#if defined(__APPLE__)
    // Called without a buffer, the function just reports the size it needs, which includes the
    // closing NUL.
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string raw(size, '\0');
    if (_NSGetExecutablePath(raw.data(), &size) != 0)
        throw std::system_error(std::make_error_code(std::errc::filename_too_long), "_NSGetExecutablePath");
    char resolved[PATH_MAX];
    if (!::realpath(raw.c_str(), resolved))
        throw std::system_error(errno, std::generic_category(), "realpath " + std::string(raw.c_str()));
    return resolved;
#else
    return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

std::vector<std::string> okuManifestAdresleri(const LogFunction& log,
                                              const std::function<std::filesystem::path()>& executablePath,
                                              const std::filesystem::path& machineSettings) {
    return readManifestAddresses(readSettings(executablePath, machineSettings), SettingsLog(log)).urls;
}

} // namespace velaron

#include "core/install/install_file.h"
#include "core/aside_file.h"
#include "core/durable.h"
#include "core/errors.h"
#include "core/format_size.h"
#include "core/install/file_patch.h"
#include "core/install/quarantine.h"
#include "core/state/installed_state.h"
#include "core/transfer/download.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace velaron {

namespace {

// Scripts and anything in a "bin" directory are meant to be run.
bool needsExecutePermission(std::string_view relativePath) {
    if (relativePath.ends_with(".sh"))
        return true;
    while (true) {
        const auto slash = relativePath.find('/');
        if (relativePath.substr(0, slash) == "bin")
            return true;
        if (slash == std::string_view::npos)
            return false;
        relativePath.remove_prefix(slash + 1);
    }
}

// Permission denied, resource busy, text file busy: someone else holds the target.
bool targetInUse(const std::exception& error) {
    const auto* systemError = dynamic_cast<const std::system_error*>(&error);
    if (!systemError)
        return false;
    const auto& code = systemError->code();
    if (code.category() != std::generic_category() && code.category() != std::system_category())
        return false;
    const int value = code.value();
    return value == EACCES || value == EBUSY || value == ETXTBSY;
}

// The installed file stays reachable under an aside name beside it (a hard link: no room, no copy) until the record
// names the one that takes its place. Nothing when there is none, or when the link cannot be made: the swap then
// goes on as it always did.
std::optional<std::filesystem::path> linkAside(const std::string& target, Reporter& reporter) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::symlink_status(target, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status))
        return std::nullopt;
    const fs::path file(target);
    const fs::path aside = file.parent_path() / asideFileName(file.filename().string(), uniqueTempSuffix());
    // A link at the target is kept as a link, as the rename would replace it.
    if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), 0) != 0) {
        reporter.log("Eski dosya kenara alınamadı: " + target + " (" +
                     std::error_code(errno, std::generic_category()).message() + ")");
        return std::nullopt;
    }
    return aside;
}

} // namespace

std::optional<std::filesystem::path> installFile(HttpClient& client, const ReleaseArtifact& artifact,
                                                 const std::string& relativeFile, const std::filesystem::path& workDir,
                                                 double progress, const TransferTimings& timings, Reporter& reporter) {
    const std::string target = resolveWorkPath(workDir, relativeFile);
    const std::filesystem::path parent = std::filesystem::path(target).parent_path();
    if (!std::filesystem::is_directory(parent))
        std::filesystem::create_directories(parent);

    const std::string temporary = target + "." + uniqueTempSuffix() + ".part";
    // A patch against the installed file, when the release has one for it; any failure of it ends in the
    // full download below.
    if (!patchInstalledFile(client, artifact, relativeFile, target, temporary, workDir, progress, timings, reporter)) {
        reporter.status("İndiriliyor: " + relativeFile + " (" + formatSize(artifact.size) + ")", progress);
        downloadVerified(artifact, client, temporary, timings, reporter);
    }

    // One rename: the old file stays whole and usable until the verified one takes its place. The content is on
    // stable storage before the rename and the rename after it, so a power cut leaves the old or the new file.
    try {
        syncFile(temporary);
    } catch (const std::filesystem::filesystem_error& e) {
        discardCorruptFile(temporary, reporter);
        throw UpdaterException(syncFailureMessage(relativeFile, target, e));
    }
    const auto aside = linkAside(target, reporter);
    try {
        std::filesystem::rename(temporary, target);
    } catch (const std::filesystem::filesystem_error& e) {
        if (aside)
            ::unlink(aside->c_str());
        discardCorruptFile(temporary, reporter);
        throw UpdaterException(moveFailureMessage(relativeFile, target, e));
    }
    try {
        syncDirectory(parent);
    } catch (const std::exception& e) {
        // The file is in place and whole; only its survival of a power cut is in doubt.
        reporter.log("Dizin diske yazılamadı: " + parent.string() + " (" + e.what() + ")");
    }

    reporter.log(displayName(artifact.component) + " kuruldu: " + target);
    removeQuarantine(target, reporter);
    if (needsExecutePermission(relativeFile)) {
        std::error_code ec;
        std::filesystem::permissions(target,
                                     std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
        if (ec)
            reporter.log("chmod +x başarısız: " + target + " (" + ec.message() + ")");
        else
            reporter.log("chmod +x: " + target);
    }
    return aside;
}

void settleSetAside(const std::vector<std::filesystem::path>& asides, bool recorded, Reporter& reporter) {
    for (const auto& aside : asides) {
        if (!recorded)
            reporter.log("Eski dosya kayıt yazılamadığı için kenarda bırakıldı: " + aside.string());
        else if (::unlink(aside.c_str()) != 0)
            reporter.log("Eski dosya silinemedi: " + aside.string() + " (" +
                         std::error_code(errno, std::generic_category()).message() + ")");
    }
}

std::string moveFailureMessage(const std::string& relativePath, const std::string& targetPath,
                               const std::exception& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(targetPath, ec))
        return relativePath + " güncellenemedi: \"" + targetPath +
               "\" yolunda aynı adda bir DİZİN var. Bu dizini silip güncelleyiciyi yeniden çalıştırın. "
               "(Ayrıntı: " +
               std::string(error.what()) + ")";
    return busyOrPlainMoveMessage(relativePath, targetPath, error);
}

std::string busyOrPlainMoveMessage(const std::string& relativePath, const std::string& targetPath,
                                   const std::exception& error) {
    const std::string errorText = error.what();
    if (targetInUse(error))
        return relativePath + " güncellenemedi: \"" + targetPath +
               "\" şu anda başka bir program tarafından kullanılıyor. Çalışan imza servisini (java) ve diğer "
               "güncelleyici pencerelerini kapatıp yeniden deneyin. (Ayrıntı: " +
               errorText + ")";
    return relativePath + " hedefine taşınamadı: " + errorText;
}

std::string syncFailureMessage(const std::string& relativePath, const std::string& targetPath,
                               const std::filesystem::filesystem_error& error) {
    return relativePath + " diske yazılamadı: " + targetPath + " (" + error.code().message() + ")";
}

} // namespace velaron

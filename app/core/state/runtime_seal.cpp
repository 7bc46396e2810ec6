#include "core/state/runtime_seal.h"

#include "core/digest.h"
#include "core/durable.h"
#include "core/runtime_staging.h"
#include "core/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velaron {

namespace {

namespace fs = std::filesystem;

// A full runtime has some tens of thousands of files; a list far beyond that is not one we wrote.
constexpr std::size_t kMaxSealListBytes = 64u << 20;

[[noreturn]] void fail(const char* what, const fs::path& file, int error) {
    throw fs::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

std::string linkTarget(const fs::path& file, std::uint64_t size) {
    std::string target(size + 1, '\0');
    const ssize_t n = ::readlink(file.c_str(), target.data(), target.size());
    if (n < 0)
        fail("cannot read link", file, errno);
    target.resize(static_cast<std::size_t>(n));
    return target;
}

SealedFile describe(const fs::path& root, const std::string& path) {
    const fs::path file = root / path;
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0)
        fail("cannot read file", file, errno);
    SealedFile sealed;
    sealed.path = path;
    if (S_ISLNK(info.st_mode)) {
        const std::string target = linkTarget(file, static_cast<std::uint64_t>(info.st_size));
        Sha256 sha;
        sha.update(target.data(), target.size());
        sealed.link = true;
        sealed.size = target.size();
        sealed.sha256 = sha.hex();
        return sealed;
    }
    if (!S_ISREG(info.st_mode))
        fail("not a regular file", file, EINVAL);
    sealed.size = static_cast<std::uint64_t>(info.st_size);
    sealed.executable = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    sealed.sha256 = sha256File(file);
    return sealed;
}

// Only what can be read without hashing: kind, size and execute bit.
std::optional<std::string> shapeDifference(const fs::path& root, const SealedFile& expected) {
    struct stat info {};
    if (::lstat((root / expected.path).c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR
                   ? std::string("yok")
                   : "okunamadı: " + std::error_code(errno, std::generic_category()).message();
    if (S_ISLNK(info.st_mode) != expected.link || (!expected.link && !S_ISREG(info.st_mode)))
        return std::string("türü farklı");
    if (!expected.link && static_cast<std::uint64_t>(info.st_size) != expected.size)
        return std::string("boyutu farklı");
    if (!expected.link && ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) != expected.executable)
        return std::string("çalıştırma izni farklı");
    return std::nullopt;
}

SealedFile parseLine(std::string_view line) {
    const auto value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!value.is_array() || value.size() != 5 || !value[0].is_string() || !value[1].is_string() ||
        !value[2].is_number_unsigned() || !value[3].is_boolean() || !value[4].is_string())
        throw std::runtime_error("bozuk mühür satırı");
    SealedFile file;
    file.path = value[0].get<std::string>();
    const auto kind = value[1].get<std::string>();
    if (kind != "f" && kind != "l")
        throw std::runtime_error("bozuk mühür satırı");
    file.link = kind == "l";
    file.size = value[2].get<std::uint64_t>();
    file.executable = value[3].get<bool>();
    file.sha256 = value[4].get<std::string>();
    if (!plainRelativePath(file.path))
        throw std::runtime_error("bozuk mühür satırı");
    return file;
}

} // namespace

bool plainRelativePath(std::string_view path) {
    while (true) {
        const auto slash = path.find('/');
        const auto segment = path.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        path.remove_prefix(slash + 1);
    }
}

std::vector<std::string> sealedPaths(const std::vector<std::string>& entryNames, std::string_view top) {
    const std::string prefix = std::string(top) + "/";
    std::vector<std::string> paths;
    for (const auto& name : entryNames) {
        if (!name.starts_with(prefix) || name.ends_with('/') || name.size() == prefix.size())
            continue;
        if (plainRelativePath(name))
            paths.push_back(name);
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

std::vector<SealedFile> describeFiles(const fs::path& root, const std::vector<std::string>& paths) {
    std::vector<SealedFile> files;
    files.reserve(paths.size());
    for (const auto& path : paths)
        files.push_back(describe(root, path));
    return files;
}

std::string sealText(const std::vector<SealedFile>& files) {
    std::string text;
    for (const auto& f : files) {
        const nlohmann::json line = {f.path, f.link ? "l" : "f", f.size, f.executable, f.sha256};
        text += line.dump(-1, ' ', /*ensure_ascii=*/false);
        text += '\n';
    }
    return text;
}

std::vector<SealedFile> parseSealText(std::string_view text) {
    std::vector<SealedFile> files;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos)
            throw std::runtime_error("bozuk mühür satırı");
        files.push_back(parseLine(text.substr(0, end)));
        text.remove_prefix(end + 1);
    }
    return files;
}

std::string sealOf(std::string_view text) {
    Sha256 sha;
    sha.update(text.data(), text.size());
    return sha.hex();
}

fs::path sealListPath(const fs::path& root, std::string_view top) {
    return root / std::string(top) / std::string(kSealListName);
}

std::string writeSeal(const fs::path& root, std::string_view top, const std::vector<SealedFile>& files) {
    const std::string text = sealText(files);
    const fs::path list = sealListPath(root, top);
    replaceFileDurably(list, fs::path(list).concat("." + uniqueTempSuffix() + ".part"), text);
    return sealOf(text);
}

std::optional<SealDifference> firstDifference(const fs::path& root, const std::vector<SealedFile>& files) {
    for (const auto& expected : files) {
        if (auto shape = shapeDifference(root, expected))
            return SealDifference{expected.path, std::move(*shape)};
        try {
            if (describe(root, expected.path) != expected)
                return SealDifference{expected.path, "içeriği farklı"};
        } catch (const std::exception& e) {
            return SealDifference{expected.path, std::string("okunamadı: ") + e.what()};
        }
    }
    return std::nullopt;
}

std::optional<SealDifference> checkRuntimeSeal(const fs::path& root, std::string_view top, const std::string& seal) {
    std::vector<SealedFile> files;
    return checkRuntimeSeal(root, top, seal, files);
}

std::optional<SealDifference> checkRuntimeSeal(const fs::path& root, std::string_view top, const std::string& seal,
                                               std::vector<SealedFile>& files) {
    files.clear();
    const fs::path list = sealListPath(root, top);
    const std::string listPath = list.lexically_relative(root).generic_string();
    std::string text;
    try {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(list, ec)))
            return SealDifference{listPath, "yok"};
        text = readLocalFile(list, kMaxSealListBytes);
    } catch (const std::exception& e) {
        return SealDifference{listPath, std::string("okunamadı: ") + e.what()};
    }
    if (sealOf(text) != seal)
        return SealDifference{listPath, "mühürle uyuşmuyor"};
    try {
        files = parseSealText(text);
    } catch (const std::exception&) {
        return SealDifference{listPath, "okunamadı"};
    }
    auto difference = firstDifference(root, files);
    if (difference)
        files.clear();
    return difference;
}

} // namespace velaron

#include "core/text.h"

#include "core/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace velaron {

namespace {

constexpr std::string_view kUnicodeSpaces[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                               "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
                                               "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\uFEFF"};

bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::size_t leadingSpaceLength(std::string_view text) {
    if (isAsciiSpace(text.front()))
        return 1;
    for (auto space : kUnicodeSpaces)
        if (text.starts_with(space))
            return space.size();
    return 0;
}

// A complete UTF-8 sequence at the end can only be that character, so a suffix match is safe.
std::size_t trailingSpaceLength(std::string_view text) {
    if (isAsciiSpace(text.back()))
        return 1;
    for (auto space : kUnicodeSpaces)
        if (text.ends_with(space))
            return space.size();
    return 0;
}

[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

} // namespace

std::string trim(std::string_view text) {
    for (std::size_t n; !text.empty() && (n = leadingSpaceLength(text)) != 0;)
        text.remove_prefix(n);
    for (std::size_t n; !text.empty() && (n = trailingSpaceLength(text)) != 0;)
        text.remove_suffix(n);
    return std::string(text);
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string readLocalFile(const std::filesystem::path& path, std::size_t maxBytes) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        throwFileError("cannot open", path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throwFileError("cannot stat", path);
    if (!S_ISREG(info.st_mode))
        throw std::runtime_error("düzenli bir dosya değil: " + path.string());

    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwFileError("cannot read", path);
        }
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > maxBytes)
            throw std::runtime_error("dosya çok büyük (en çok " + std::to_string(maxBytes) + " bayt)");
    }
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

std::vector<std::string_view> splitAt(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> segments;
    while (true) {
        const auto at = text.find_first_of(separators);
        segments.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return segments;
        text.remove_prefix(at + 1);
    }
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace velaron

#include "core/install/tree_stream.h"
#include "core/install/zstd_patch.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace velaron {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStreamHead = "velaron-tree 1";
// A path line of a real runtime is well below this; a longer one is not a stream we made.
constexpr std::size_t kMaxLine = 8192;

std::string fileLine(const SealedFile& file) {
    return nlohmann::json::array({file.path, file.size, file.executable}).dump(-1, ' ', /*ensure_ascii=*/false);
}

[[noreturn]] void malformed(const std::string& what) {
    throw PatchError("yama sonucu bozuk bir ağaç (" + what + ")");
}

[[noreturn]] void writeFailed(const fs::path& file) {
    throw PatchError("Yama sonucu yazılamadı: " + file.string() + " (" + std::strerror(errno) + ")");
}

} // namespace

void writeTreeStream(const fs::path& root, const std::vector<SealedFile>& files, std::ostream& out) {
    out << kStreamHead << '\n';
    std::array<char, 1 << 16> buffer{};
    for (const auto& file : files) {
        if (file.link)
            throw std::runtime_error("bağlantı yamaya katılamaz: " + file.path);
        std::ifstream in(root / file.path, std::ios::binary);
        if (!in)
            throw std::runtime_error("okunamadı: " + (root / file.path).string());
        out << fileLine(file) << '\n';
        std::uint64_t copied = 0;
        while (in) {
            in.read(buffer.data(), buffer.size());
            const auto n = static_cast<std::uint64_t>(in.gcount());
            copied += n;
            if (copied > file.size)
                break;
            out.write(buffer.data(), static_cast<std::streamsize>(n));
        }
        if (copied != file.size)
            throw std::runtime_error("boyutu değişmiş: " + (root / file.path).string());
    }
    if (!out)
        throw std::runtime_error("akış yazılamadı");
}

TreeStreamWriter::TreeStreamWriter(fs::path root, std::string top) : root_(std::move(root)), top_(std::move(top)) {}

TreeStreamWriter::~TreeStreamWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

void TreeStreamWriter::write(const char* data, std::size_t size) {
    while (size > 0) {
        if (fd_ >= 0) {
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, size));
            std::size_t done = 0;
            while (done < take) {
                const ssize_t n = ::write(fd_, data + done, take - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    writeFailed(current_);
                done += static_cast<std::size_t>(n);
            }
            data += take;
            size -= take;
            remaining_ -= take;
            if (remaining_ == 0)
                closeFile();
            continue;
        }
        const auto* end = static_cast<const char*>(std::memchr(data, '\n', size));
        const std::size_t take = end ? static_cast<std::size_t>(end - data) : size;
        if (line_.size() + take > kMaxLine)
            malformed("çok uzun satır");
        line_.append(data, take);
        if (!end)
            return;
        data += take + 1;
        size -= take + 1;
        std::string line;
        line.swap(line_);
        headerLine(line);
    }
}

void TreeStreamWriter::headerLine(const std::string& line) {
    if (!started_) {
        if (line != kStreamHead)
            malformed("başlık yok");
        started_ = true;
        return;
    }
    const auto value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!value.is_array() || value.size() != 3 || !value[0].is_string() || !value[1].is_number_unsigned() ||
        !value[2].is_boolean())
        malformed("okunamayan satır");
    const auto path = value[0].get<std::string>();
    if (!plainRelativePath(path) || !path.starts_with(top_ + "/"))
        malformed("\"" + path + "\" çalışma ortamı dizini dışında");
    // Byte order makes every path new and the stream the one the seal describes.
    if (!paths_.empty() && !(paths_.back() < path))
        malformed("\"" + path + "\" sırasız ya da yinelenmiş");
    openFile(path, value[2].get<bool>());
    remaining_ = value[1].get<std::uint64_t>();
    if (remaining_ == 0)
        closeFile();
}

void TreeStreamWriter::openFile(const std::string& path, bool executable) {
    current_ = root_ / path;
    std::error_code ec;
    fs::create_directories(current_.parent_path(), ec);
    if (ec)
        throw PatchError("Yama sonucu yazılamadı: " + current_.parent_path().string() + " (" + ec.message() + ")");
    fd_ = ::open(current_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644);
    if (fd_ < 0)
        writeFailed(current_);
    // The process umask must not decide what the seal sees.
    if (::fchmod(fd_, executable ? 0755 : 0644) != 0)
        writeFailed(current_);
    paths_.push_back(path);
}

void TreeStreamWriter::closeFile() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        writeFailed(current_);
}

std::vector<std::string> TreeStreamWriter::finish() {
    if (!started_ || fd_ >= 0 || !line_.empty())
        malformed("akış yarıda bitiyor");
    return paths_;
}

} // namespace velaron

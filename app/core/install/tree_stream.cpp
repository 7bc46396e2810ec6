/*
 * Turns a sealed runtime tree into one byte stream and rebuilds a tree from such a stream. On the
 * way back, write() takes pieces cut anywhere and alternates between header lines, which
 * headerLine() checks before anything is created, and content, counted down in remaining_ until
 * closeFile() ends the entry. Files reach the disk as their bytes arrive, while links are only
 * remembered until finish() checks and creates them. The caller feeds write(), then calls
 * finish(), and only then reads sealed(); after an exception, discard() takes back what made_
 * lists.
 */
#include "core/install/tree_stream.h"
#include "core/install/archive_entries.h"
#include "core/install/zstd_patch.h"

#include <nlohmann/json.hpp>

#include <algorithm>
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

// JSON escapes a newline inside a path, so the line's only raw newline is the one written after
// it, which write() relies on to find its end. An executable of 12 bytes gives
// ["top/bin/x",12,true].
std::string fileLine(const SealedFile& file) {
    auto line = nlohmann::json::array({file.path, file.size, file.executable});
    if (file.link)
        line.push_back("l");
    return line.dump(-1, ' ', /*ensure_ascii=*/false);
}

std::string linkTarget(const fs::path& link) {
    std::error_code ec;
    const auto target = fs::read_symlink(link, ec);
    if (ec)
        throw std::runtime_error("okunamadı: " + link.string());
    return target.string();
}

[[noreturn]] void malformed(const std::string& what) {
    throw PatchError("yama sonucu bozuk bir ağaç (" + what + ")");
}

// Reads errno, so call it straight after the failed system call.
[[noreturn]] void writeFailed(const fs::path& file) {
    throw PatchError("Yama sonucu yazılamadı: " + file.string() + " (" + std::strerror(errno) + ")");
}

} // namespace

void writeTreeStream(const fs::path& root, const std::vector<SealedFile>& files, std::ostream& out) {
    out << kStreamHead << '\n';
    std::array<char, 1 << 16> buffer{};
    for (const auto& file : files) {
        if (file.link) {
            const auto target = linkTarget(root / file.path);
            // A link's size is checked before its header goes out; a file's is known only after
            // copying, so a throw there leaves a partial stream in out.
            if (target.size() != file.size)
                throw std::runtime_error("boyutu değişmiş: " + (root / file.path).string());
            out << fileLine(file) << '\n' << target;
            continue;
        }
        std::ifstream in(root / file.path, std::ios::binary);
        if (!in)
            throw std::runtime_error("okunamadı: " + (root / file.path).string());
        out << fileLine(file) << '\n';
        std::uint64_t copied = 0;
        while (in) {
            in.read(buffer.data(), buffer.size());
            const auto n = static_cast<std::uint64_t>(in.gcount());
            copied += n;
            // The header has already promised file.size bytes, so none beyond it may follow. If a
            // 10-byte file has grown to 12, the first read makes copied 12, nothing is written and
            // the check below throws.
            if (copied > file.size)
                break;
            out.write(buffer.data(), static_cast<std::streamsize>(n));
        }
        if (copied != file.size)
            throw std::runtime_error("boyutu değişmiş: " + (root / file.path).string());
    }
    // Stream errors stick, so one check at the end covers every write above.
    if (!out)
        throw std::runtime_error("akış yazılamadı");
}

TreeStreamWriter::TreeStreamWriter(fs::path root, std::string top, std::uint64_t maxBytes)
    : root_(std::move(root)), top_(std::move(top)), maxBytes_(maxBytes) {}

// Closes the descriptor only; what was written stays on disk unless discard() was called.
TreeStreamWriter::~TreeStreamWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

void TreeStreamWriter::writeFileBytes(const char* data, std::size_t size) {
    sha_->update(data, size);
    std::size_t done = 0;
    // A write may take fewer bytes than asked or be interrupted by a signal, so it goes on from
    // done.
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            writeFailed(current_);
        done += static_cast<std::size_t>(n);
    }
}

void TreeStreamWriter::write(const char* data, std::size_t size) {
    while (size > 0) {
        if (inLink_ || fd_ >= 0) {
            // Stops at the end of the entry: with 3 bytes remaining and 10 in hand, 3 are content
            // and the other 7 start the next header line.
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, size));
            if (inLink_)
                linkTarget_.append(data, take);
            else
                writeFileBytes(data, take);
            data += take;
            size -= take;
            remaining_ -= take;
            if (remaining_ == 0)
                closeFile();
            continue;
        }
        const auto* end = static_cast<const char*>(std::memchr(data, '\n', size));
        const std::size_t take = end ? static_cast<std::size_t>(end - data) : size;
        // Checked before appending, so input without a newline cannot grow line_ past the limit.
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
    // Unparsable text yields a discarded value, which is not an array and is refused below.
    const auto value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    const bool link = value.is_array() && value.size() == 4 && value[3] == "l" && value[2] == false;
    if (!value.is_array() || (value.size() != 3 && !link) || !value[0].is_string() || !value[1].is_number_unsigned() ||
        !value[2].is_boolean())
        malformed("okunamayan satır");
    const auto path = value[0].get<std::string>();
    if (!plainRelativePath(path) || !path.starts_with(top_ + "/"))
        malformed("\"" + path + "\" çalışma ortamı dizini dışında");
    // What an archive may not hold, a patch may not make.
    if (const auto breach = pathRuleBreach(path, false, top_))
        malformed("\"" + path + "\" " + *breach);
    if (const auto twin = spellings_.twinOf(path))
        malformed("\"" + path + "\" \"" + *twin + "\" ile yalnızca büyük/küçük harfle ayrılıyor");
    // Byte order makes every path new and the stream the one the seal describes.
    if (!paths_.empty() && !(paths_.back() < path))
        malformed("\"" + path + "\" sırasız ya da yinelenmiş");
    // A link comes before anything below it in byte order: nothing is written through one.
    for (const auto& [earlier, target] : links_)
        if (path.starts_with(earlier + "/"))
            malformed("\"" + path + "\" bir bağlantının içinden geçiyor");
    remaining_ = value[1].get<std::uint64_t>();
    if (link) {
        if (remaining_ == 0 || remaining_ > kMaxLinkTarget)
            malformed("\"" + path + "\" geçersiz bir bağlantı");
        // The declared size is charged before any content is accepted, for links as for files.
        count(remaining_);
        current_ = root_ / path;
        paths_.push_back(path);
        inLink_ = true;
        linkTarget_.clear();
        return;
    }
    count(remaining_);
    openFile(path, value[2].get<bool>());
    // No content byte will come to trigger the close in write(), and finish() would take the open
    // descriptor for a truncated stream.
    if (remaining_ == 0)
        closeFile();
}

void TreeStreamWriter::count(std::uint64_t size) {
    // total_ never exceeds maxBytes_, so the subtraction cannot wrap, while total_ + size could.
    // With a limit of 100 and 90 used, 10 passes and 11 is refused.
    if (size > maxBytes_ - total_)
        malformed("izin verilen " + std::to_string(maxBytes_) + " baytı aşıyor");
    total_ += size;
}

// For "top/bin/x" makes "top", then "top/bin"; root_ itself must already exist. A folder found in
// place is accepted but kept out of made_, so discard() does not remove it.
void TreeStreamWriter::makeParents(const std::string& path) {
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const auto folder = path.substr(0, slash);
        if (folders_.contains(folder))
            continue;
        const auto full = root_ / folder;
        if (::mkdir(full.c_str(), 0755) == 0)
            made_.emplace_back(full, true);
        else if (errno != EEXIST)
            throw PatchError("Yama sonucu yazılamadı: " + full.string() + " (" + std::strerror(errno) + ")");
        folders_.insert(folder);
    }
}

void TreeStreamWriter::openFile(const std::string& path, bool executable) {
    current_ = root_ / path;
    makeParents(path);
    fd_ = ::open(current_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        writeFailed(current_);
    // Recorded before the next step that can fail, so discard() also removes a file whose mode
    // could not be set.
    made_.emplace_back(current_, false);
    // The process umask must not decide what the seal sees.
    if (::fchmod(fd_, executable ? 0755 : 0644) != 0)
        writeFailed(current_);
    paths_.push_back(path);
    sha_ = std::make_unique<Sha256>();
    executable_ = executable;
}

void TreeStreamWriter::closeFile() {
    const auto& path = paths_.back();
    if (inLink_) {
        inLink_ = false;
        links_.emplace_back(path, linkTarget_);
        return;
    }
    const int fd = fd_;
    // Cleared before closing, so that neither the destructor nor discard() closes the same number
    // again if this fails.
    fd_ = -1;
    if (::close(fd) != 0)
        writeFailed(current_);
    const auto size = static_cast<std::uint64_t>(fs::file_size(current_));
    sealed_.push_back({path, false, size, executable_, sha_->hex()});
}

std::vector<std::string> TreeStreamWriter::finish() {
    if (!started_ || fd_ >= 0 || inLink_ || !line_.empty())
        malformed("akış yarıda bitiyor");
    // Collected in full first, so each target is checked against all links, including those later
    // in the stream.
    LinkPaths linkPaths;
    for (const auto& [path, target] : links_)
        linkPaths.add(path);
    for (const auto& [path, target] : links_) {
        try {
            checkLinkTarget(path, target, linkPaths);
        } catch (const std::exception& e) {
            malformed(e.what());
        }
        makeParents(path);
        const auto full = root_ / path;
        if (::symlink(target.c_str(), full.c_str()) != 0)
            writeFailed(full);
        made_.emplace_back(full, false);
        Sha256 sha;
        sha.update(target.data(), target.size());
        sealed_.push_back({path, true, target.size(), false, sha.hex()});
    }
    // Links were appended after all files, so files a and c with link b stand as a, c, b until
    // sorted; the seal list needs path order.
    std::sort(sealed_.begin(), sealed_.end(), [](const SealedFile& a, const SealedFile& b) { return a.path < b.path; });
    return paths_;
}

void TreeStreamWriter::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Newest first, so a folder's contents go before the folder. A folder that still holds
    // something else makes rmdir fail, and it stays.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        (it->second ? ::rmdir : ::unlink)(it->first.c_str());
    made_.clear();
    ::rmdir(root_.c_str());
}

} // namespace velaron

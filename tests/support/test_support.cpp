/*
 * Supplies what the tests share: temporary folders, recorders that stand in for the window and the
 * reporter, file and archive helpers, reproducible test bytes, and objects that change process
 * state for their lifetime. The recorders append under a mutex and hand out copies, so a test may
 * read them while another thread still reports. PATH, signal dispositions and the signal mask are
 * process or thread state, which the objects changing them set in the constructor and reset in the
 * destructor. Most helpers throw std::runtime_error when the set-up itself fails.
 */
#include "support/test_support.h"

#include <openssl/sha.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iconv.h>
#include <pthread.h>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace velaron::testing {

TempDir::TempDir() {
    // mkdtemp replaces the Xs in place, so the pattern has to be a writable string, and it holds
    // the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "velaron-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests take execute and write bits away; give them back so the tree can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The bits are given back before the increment that descends into the folder, which could
        // not be opened otherwise. Links are left alone because permissions() follows them and
        // would change a folder outside this tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void RecordingReporter::log(const std::string& line) {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::Line, line, 0});
}

void RecordingReporter::status(const std::string& text, double progress) {
    std::lock_guard lock(mutex_);
    // One status leaves two events, the log line first, under a single lock so that no other
    // thread's event comes between them. This is why lines() includes the status texts.
    events_.push_back({Event::Line, text, 0});
    events_.push_back({Event::Status, text, progress});
    progress_ = progress;
}

double RecordingReporter::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

void RecordingReporter::fileProgress(double value) {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::File, {}, value});
}

// Byte counts go into a list of their own, so their order relative to the other events is not
// kept.
void RecordingReporter::fileBytes(std::int64_t received, std::int64_t total) {
    std::lock_guard lock(mutex_);
    fileBytes_.emplace_back(received, total);
}

std::vector<std::pair<std::int64_t, std::int64_t>> RecordingReporter::fileByteValues() const {
    std::lock_guard lock(mutex_);
    return fileBytes_;
}

// Takes the lock itself, and the mutex is not recursive: the getters built on this must not hold
// it when they call. The copy lets them loop without the lock.
std::vector<RecordingReporter::Event> RecordingReporter::events(Event::Kind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

std::vector<std::string> RecordingReporter::lines() const {
    std::vector<std::string> out;
    for (const auto& e : events(Event::Line))
        out.push_back(e.text);
    return out;
}

std::vector<std::string> RecordingReporter::statuses() const {
    std::vector<std::string> out;
    for (const auto& e : events(Event::Status))
        out.push_back(e.text);
    return out;
}

std::vector<double> RecordingReporter::progressValues() const {
    std::vector<double> out;
    for (const auto& e : events(Event::Status))
        out.push_back(e.value);
    return out;
}

std::vector<double> RecordingReporter::fileValues() const {
    std::vector<double> out;
    for (const auto& e : events(Event::File))
        out.push_back(e.value);
    return out;
}

// The first match wins: a status reported at 0.1 and again at 0.5 gives 0.1.
double RecordingReporter::progressOf(const std::string& status) const {
    for (const auto& e : events(Event::Status))
        if (e.text == status)
            return e.value;
    return -1;
}

// Every override of the screen ends up here, so the order of `calls_` is the order in which the
// calls got the lock.
void RecordingScreen::add(Call c) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(c));
}

std::vector<RecordingScreen::Call> RecordingScreen::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> RecordingScreen::texts(const std::string& what) const {
    std::vector<std::string> out;
    for (const auto& c : calls())
        if (c.what == what)
            out.push_back(c.text);
    return out;
}

// Picks by the exact tag and keeps the order. An exit code comes back as a double, so
// exitProcess(3) appears under "exit" as 3.0.
std::vector<double> RecordingScreen::values(const std::string& what) const {
    std::vector<double> out;
    for (const auto& c : calls())
        if (c.what == what)
            out.push_back(c.value);
    return out;
}

// Binary mode keeps every byte as it is. An empty file gives an empty string; only a file that
// can't be opened throws.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The LE and BE encoding names make iconv write no mark of its own, so the mark is put in front as
// UTF-8 and converted along with the text, which gives it the right byte order.
std::string utf16Bytes(const std::string& text, bool littleEndian, bool mark) {
    const iconv_t converter = iconv_open(littleEndian ? "UTF-16LE" : "UTF-16BE", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv_open failed");
    std::string in = (mark ? "\xEF\xBB\xBF" : "") + text;
    // Four output bytes for each input byte is more than UTF-16 ever needs. The unused rest is cut
    // off below: "A" with a mark is 4 bytes in and 20 of room, 16 remain, and the result is the 4
    // bytes FF FE 41 00 in little-endian.
    std::string out(in.size() * 4 + 4, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t left = in.size(), room = out.size();
    const std::size_t done = iconv(converter, &from, &left, &to, &room);
    iconv_close(converter);
    if (done == static_cast<std::size_t>(-1) || left != 0)
        throw std::runtime_error("iconv could not encode the text");
    out.resize(out.size() - room);
    return out;
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    // A bare file name has no parent, and create_directories must not be called with an empty
    // path.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Writing to a stream that failed to open leaves it failed, so this one check covers the open
    // as well.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> logMessages(const std::filesystem::path& logFile) {
    // The optional group takes three more digits, so stamps in milliseconds and in microseconds
    // both match. The message is therefore group 2. Being static, the expression is compiled once.
    static const std::regex stamped(R"(^\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?\] (.*)$)");
    std::vector<std::string> out;
    std::istringstream in(readFile(logFile));
    std::string line;
    while (std::getline(in, line)) {
        // A line without a stamp belongs to the message before it: "[stamp] a" followed by "b"
        // gives "a\nb". Blank lines, header lines and anything before the first stamped line are
        // dropped.
        std::smatch m;
        if (std::regex_match(line, m, stamped))
            out.push_back(m[2]);
        else if (!out.empty() && !line.empty() && line.rfind("\u2550", 0) != 0 && line.rfind("Session: ", 0) != 0 &&
                 line.rfind("WorkDir: ", 0) != 0)
            out.back() += "\n" + line; // continuation of a message that spans lines
    }
    return out;
}

std::string sha256Hex(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : digest) {
        // High half first, so that the byte 0xAF becomes "af"; 32 bytes give 64 digits.
        hex += kHex[b >> 4];
        hex += kHex[b & 0xF];
    }
    return hex;
}

// The bytes start 7, 138, 18 (269 - 251) and repeat after 251, because 251 is prime. That period
// does not line up with power-of-two block sizes, so a block put in the wrong place shows.
std::string payload(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + 7) % 251);
    return data;
}

// The standard fixes the sequence of mt19937, so the same seed gives the same bytes on every run,
// and a shorter size gives a prefix of a longer one.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (auto& c : data)
        c = static_cast<char>(random());
    return data;
}

// An unset PATH leaves `oldPath_` empty, which the destructor tells apart from a PATH set to an
// empty string.
ToolPath::ToolPath() {
    if (const char* old = std::getenv("PATH"))
        oldPath_ = old;
    ::setenv("PATH", dir_.path().c_str(), 1);
}

// Runs before the member folder is destroyed, so PATH no longer names the folder when it is
// deleted.
ToolPath::~ToolPath() {
    if (oldPath_)
        ::setenv("PATH", oldPath_->c_str(), 1);
    else
        ::unsetenv("PATH");
}

// Searches the saved PATH, since the current one names only this object's folder. For "/a:/b" it
// tries /a first, erases 3 characters and tries /b; with no colon left, the entry just tried was
// the last and the search throws.
void ToolPath::link(const std::string& tool) {
    std::string rest = oldPath_.value_or("/usr/bin:/bin");
    while (true) {
        const auto colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / tool;
        if (::access(candidate.c_str(), X_OK) == 0) {
            std::filesystem::create_symlink(candidate, dir_ / tool);
            return;
        }
        if (colon == std::string::npos)
            throw std::runtime_error("tool not found: " + tool);
        rest.erase(0, colon + 1);
    }
}

// The shell is named by its absolute path and so runs under the reduced PATH, but external tools
// that the body calls by name must be linked or written here too. writeFile sets no execute bit,
// hence the permissions call.
void ToolPath::script(const std::string& tool, const std::string& body) {
    writeFile(dir_ / tool, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(dir_ / tool, std::filesystem::perms::owner_all);
}

InheritanceBait::InheritanceBait() {
    // Opened without O_CLOEXEC on purpose: the descriptor survives an exec, as do an ignored
    // signal and a blocked mask, unless the code that starts the child clears them.
    descriptor_ = ::open("/dev/zero", O_RDONLY);
    if (descriptor_ < 0)
        throw std::runtime_error("/dev/zero could not be opened");
    ::signal(SIGINT, SIG_IGN);
    sigemptyset(&blocked_);
    sigaddset(&blocked_, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked_, nullptr);
}

// SIGINT goes back to the default action, not to an earlier handler. The mask belongs to the
// calling thread, so the object must be destroyed on the thread that made it.
InheritanceBait::~InheritanceBait() {
    ::close(descriptor_);
    ::signal(SIGINT, SIG_DFL);
    ::pthread_sigmask(SIG_UNBLOCK, &blocked_, nullptr);
}

TransferTimings quickTimings(std::chrono::milliseconds headAndStall,
                             std::array<std::chrono::milliseconds, 3> resumeWaits) {
    // Fields not set here keep their default values.
    TransferTimings t;
    t.responseHead = headAndStall;
    t.stallWatchdog = headAndStall;
    t.resumeWaits = resumeWaits;
    return t;
}

std::set<std::string> filesBelow(const std::filesystem::path& base, const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (!std::filesystem::is_directory(e.symlink_status())) // files and links alike
            names.insert(e.path().lexically_relative(base).string());
    return names;
}

std::set<std::string> filesInArchive(const std::filesystem::path& zip) {
    TempDir out;
    // The shell finds unzip through the current PATH, so a test holding a ToolPath must link it
    // first. The paths stand in single quotes and must not contain one themselves.
    const std::string command = "unzip -Z1 '" + zip.string() + "' > '" + (out / "list").string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("unzip could not list " + zip.string());
    std::set<std::string> names;
    std::istringstream list(readFile(out / "list"));
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line.back() != '/')
            names.insert(line);
    return names;
}

// Polls every 20 ms until the whole second changes: called at 12.40 it returns shortly after
// 13.00, so the wait is about a second at most.
void nextSecond() {
    const auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    while (std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) == second)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace velaron::testing

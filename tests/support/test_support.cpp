#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace velaron::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velaron-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests take execute and write bits away; give them back so the tree can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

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
        if (c.what == what) out.push_back(c.text);
    return out;
}

std::vector<double> RecordingScreen::values(const std::string& what) const {
    std::vector<double> out;
    for (const auto& c : calls())
        if (c.what == what) out.push_back(c.value);
    return out;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> logMessages(const std::filesystem::path& logFile) {
    static const std::regex stamped(R"(^\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?\] (.*)$)");
    std::vector<std::string> out;
    std::istringstream in(readFile(logFile));
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, stamped)) out.push_back(m[2]);
        else if (!out.empty() && !line.empty() && line.rfind("\u2550", 0) != 0 && line.rfind("Session: ", 0) != 0 &&
                 line.rfind("WorkDir: ", 0) != 0)
            out.back() += "\n" + line;  // continuation of a message that spans lines
    }
    return out;
}

} // namespace velaron::testing

#include "runtime_tree.h"

#include "core/install/install_runtime.h"
#include "core/install/tree_stream.h"
#include "core/install/zip_directory.h"

#include <sstream>
#include <stdexcept>

namespace {

// The client's unpacking steps log as they go; here only their failure matters.
class QuietReporter : public velaron::Reporter {
public:
    void log(const std::string&) override {}
    void status(const std::string&, double value) override { progress_ = value; }
    double progress() const override { return progress_; }
    void fileProgress(double) override {}

private:
    double progress_ = 0;
};

} // namespace

UnpackedRuntime unpackRuntime(const std::string& archive, const std::string& top, const std::filesystem::path& into) {
    QuietReporter quiet;
    velaron::extractZip(archive, into.string(), quiet);
    velaron::restoreExecutableBits(into, quiet);
    std::vector<std::string> names;
    for (const auto& entry : velaron::readZipDirectory(archive))
        names.push_back(entry.name);
    UnpackedRuntime runtime;
    runtime.root = into;
    runtime.files = velaron::describeFiles(into, velaron::sealedPaths(names, top));
    runtime.seal = velaron::sealOf(velaron::sealText(runtime.files));
    return runtime;
}

std::string treeStream(const UnpackedRuntime& runtime) {
    std::ostringstream out;
    velaron::writeTreeStream(runtime.root, runtime.files, out);
    return std::move(out).str();
}

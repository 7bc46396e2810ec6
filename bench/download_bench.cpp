// Downloads and verifies one file through the updater's own code path and reports the time and peak memory.
// Usage: velaron_bench_download URL SIZE SHA256 OUTPUT_FILE
#include "core/directory_provider.h"
#include "core/http_client.h"
#include "core/update_session.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

class BenchDirectories final : public velaron::DirectoryProvider {
public:
    explicit BenchDirectories(std::filesystem::path dir) : dir_(std::move(dir)) {}
    std::filesystem::path applicationSupportDirectory() override { return dir_; }

private:
    std::filesystem::path dir_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: velaron_bench_download URL SIZE SHA256 OUTPUT_FILE\n";
        return 2;
    }
    velaron::RuntimeArtifact artifact;
    artifact.component = velaron::Component::Runtime;
    artifact.url = argv[1];
    artifact.size = std::strtoll(argv[2], nullptr, 10);
    artifact.sha256 = argv[3];
    const std::filesystem::path output = argv[4];

    BenchDirectories directories(output.parent_path());
    velaron::UpdateSession session(directories);
    velaron::HttpClient client;
    const auto start = std::chrono::steady_clock::now();
    try {
        session.downloadVerified(artifact, client, output);
    } catch (const std::exception& e) {
        std::cerr << "download failed: " << e.what() << "\n";
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds: %.3f\npeak_rss_kib: %ld\n", seconds, usage.ru_maxrss);
    return 0;
}

// Downloads and verifies one file through the updater's own code path and reports the time and peak memory.
// Usage: velaron_bench_download URL SIZE SHA256 OUTPUT_FILE
#include "core/release/manifest.h"
#include "core/transfer/download.h"
#include "core/transfer/http_client.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

// The measurement is of the transfer and the check; nobody reads the reports.
class SilentReporter final : public velaron::Reporter {
public:
    void log(const std::string&) override {}
    void status(const std::string&, double progress) override { progress_ = progress; }
    double progress() const override { return progress_; }
    void fileProgress(double) override {}

private:
    double progress_ = 0;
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

    SilentReporter reporter;
    velaron::HttpClient client;
    const auto start = std::chrono::steady_clock::now();
    try {
        velaron::downloadVerified(artifact, client, output, velaron::TransferTimings{}, reporter);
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

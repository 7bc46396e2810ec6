// Times a runtime installation's unpacking: the archive on disk to a sealed staging tree on stable storage, as
// the client does it (read and check every entry, write with the seal taken from the bytes, keep the seal list,
// sync). Prints the median of several rounds for each way of reaching the disk.
// Usage: velaron_bench_runtime_unpack RUNTIME.zip TOP
#include "core/durable.h"
#include "core/install/runtime_archive.h"
#include "core/runtime_staging.h"
#include "core/state/runtime_seal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One installation's unpacking into a fresh staging folder below `work`; `sync` makes it durable.
double unpackOnce(const fs::path& archive, const std::string& top, const fs::path& work,
                  const std::function<void(const fs::path&)>& sync, std::uint64_t& bytes, std::size_t& files) {
    const fs::path staging = work / velaron::stagingFolderName(velaron::uniqueTempSuffix());
    const auto start = Clock::now();
    const auto plan = velaron::planRuntimeArchive(archive, top);
    const auto planned = Clock::now();
    velaron::createStagingFolder(staging);
    const auto sealed = velaron::writeRuntimeArchive(archive, plan, staging);
    velaron::writeSeal(staging, top, sealed);
    const auto written = Clock::now();
    sync(staging);
    const auto end = Clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    if (std::getenv("VELARON_BENCH_STEPS"))
        std::fprintf(stderr, "  check %.3f s, write and seal %.3f s, sync %.3f s\n",
                     std::chrono::duration<double>(planned - start).count(),
                     std::chrono::duration<double>(written - planned).count(),
                     std::chrono::duration<double>(end - written).count());
    bytes = plan.bytes;
    files = sealed.size();
    fs::remove_all(staging);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: velaron_bench_runtime_unpack RUNTIME.zip TOP\n";
        return 2;
    }
    const int rounds = std::getenv("VELARON_BENCH_ROUNDS") ? std::atoi(std::getenv("VELARON_BENCH_ROUNDS")) : 3;
    const fs::path work = std::getenv("VELARON_BENCH_WORK") ? std::getenv("VELARON_BENCH_WORK") : "/tmp";
    try {
        std::uint64_t bytes = 0;
        std::size_t files = 0;
        const struct {
            const char* name;
            std::function<void(const fs::path&)> sync;
        } ways[] = {{"syncfs", velaron::syncFileSystemOf}, {"fsync_each", velaron::syncTree}};
        for (const auto& way : ways) {
            std::vector<double> times;
            for (int round = 0; round < rounds; ++round)
                times.push_back(unpackOnce(argv[1], argv[2], work, way.sync, bytes, files));
            std::printf("unpack_%s_s: %.3f\n", way.name, median(times));
        }
        std::printf("files: %zu\nunpacked_mib: %.1f\n(median of %d rounds)\n", files,
                    static_cast<double>(bytes) / (1 << 20), rounds);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

// Times the runtime seal: sealing a tree once and checking it against its seal, the check being what every
// online update decision and every offline start pays. Prints the median of several rounds.
// Usage: velaron_bench_runtime_seal archive RUNTIME.zip    (unpacks it with unzip, seals what it put in place)
//        velaron_bench_runtime_seal tree SIZE_MIB           (a generated tree of 1 MiB, 64 KiB and 4 KiB files)
#include "core/install/zip_directory.h"
#include "core/state/runtime_seal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The tree's files, as the archive names them.
std::vector<std::string> unpackArchive(const fs::path& archive, const fs::path& into) {
    const std::string command = "unzip -q -o '" + archive.string() + "' -d '" + into.string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("unzip failed: " + command);
    std::vector<std::string> names;
    for (const auto& entry : velaron::readZipDirectory(archive))
        names.push_back(entry.name);
    return names;
}

// Files of mixed sizes up to `mib` MiB in all, spread over folders like a runtime's.
std::vector<std::string> generateTree(std::uint64_t mib, const fs::path& into) {
    std::mt19937_64 random(7);
    const std::uint64_t sizes[] = {1 << 20, 64 << 10, 4 << 10};
    std::vector<std::string> names;
    std::uint64_t left = mib << 20;
    for (std::size_t i = 0; left > 0; ++i) {
        const std::uint64_t size = std::min(sizes[i % 3], left);
        const std::string name = "jre/lib/d" + std::to_string(i % 50) + "/f" + std::to_string(i);
        fs::create_directories((into / name).parent_path());
        std::string data(size, '\0');
        for (std::size_t j = 0; j + 8 <= data.size(); j += 8) {
            const std::uint64_t word = random();
            std::copy_n(reinterpret_cast<const char*>(&word), 8, data.data() + j);
        }
        std::ofstream(into / name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        names.push_back(name);
        left -= size;
    }
    return names;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string(argv[1]) != "archive" && std::string(argv[1]) != "tree")) {
        std::cerr << "usage: velaron_bench_runtime_seal archive RUNTIME.zip | tree SIZE_MIB\n";
        return 2;
    }
    const int rounds = std::getenv("VELARON_BENCH_ROUNDS") ? std::atoi(std::getenv("VELARON_BENCH_ROUNDS")) : 5;
    char pattern[] = "/tmp/velaron-seal-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = pattern;
    try {
        const auto names = std::string(argv[1]) == "archive" ? unpackArchive(argv[2], root)
                                                             : generateTree(std::strtoull(argv[2], nullptr, 10), root);
        const auto paths = velaron::sealedPaths(names, "jre");
        std::uint64_t bytes = 0;

        std::vector<double> sealTimes, checkTimes;
        std::string seal;
        for (int round = 0; round < rounds; ++round) {
            const auto start = Clock::now();
            const auto files = velaron::describeFiles(root, paths);
            seal = velaron::writeSeal(root, "jre", files);
            sealTimes.push_back(secondsSince(start));
            bytes = 0;
            for (const auto& f : files)
                bytes += f.size;
        }
        for (int round = 0; round < rounds; ++round) {
            const auto start = Clock::now();
            if (const auto difference = velaron::checkRuntimeSeal(root, "jre", seal))
                throw std::runtime_error("the tree differs from its seal: " + difference->path);
            checkTimes.push_back(secondsSince(start));
        }
        std::printf(
            "files: %zu\nsealed_mib: %.1f\nseal_s: %.3f\ncheck_s: %.3f\n(median of %d rounds, page cache warm)\n",
            paths.size(), static_cast<double>(bytes) / (1 << 20), median(sealTimes), median(checkTimes), rounds);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        fs::remove_all(root);
        return 1;
    }
    fs::remove_all(root);
    return 0;
}

// The digest that follows a file being written: whole files, files written in steps, files started over, and a
// file on disk shorter or different from what was written to it.
#include "core/transfer/read_back_digest.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace velaron {
namespace {

using namespace testing;

// Appends to the file and tells the digest, as the download's writer does.
struct Writer {
    explicit Writer(const std::filesystem::path& file) : out(file, std::ios::binary | std::ios::trunc) {}
    void append(const std::string& bytes, ReadBackDigest& digest) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        length += static_cast<std::int64_t>(bytes.size());
        digest.written(length);
    }
    std::ofstream out;
    std::int64_t length = 0;
};

TEST(ReadBackDigest, FollowsTheWriterAndStartsOverWhenTheFileIsEmptied) {
    const std::string data = payload(9 * 1024 * 1024 + 5);
    const struct {
        const char* name;
        std::size_t step;      // bytes per write
        bool startOverHalfway; // garbage first, then the file emptied and written again
    } cases[] = {
        {"one write", data.size(), false},
        {"many small writes", 4096, false},
        {"steps larger than the read buffer", 3 * 1024 * 1024, false},
        {"started over after half of a wrong file", 1024 * 1024, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto file = dir / "artifact.part";
        ReadBackDigest digest(file);
        Writer writer(file);
        if (c.startOverHalfway) {
            writer.append(std::string(data.size() / 2, 'x'), digest);
            // Time to read the wrong bytes back, so that starting over has something to undo.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            digest.restarted();
            writer.out.close();
            writer = Writer(file);
        }
        for (std::size_t at = 0; at < data.size(); at += c.step)
            writer.append(data.substr(at, c.step), digest);
        writer.out.close();
        EXPECT_EQ(digest.finish(static_cast<std::int64_t>(data.size())), sha256Hex(data)) << c.name;
    }
}

TEST(ReadBackDigest, TheDigestIsOfWhatTheDiskHolds) {
    TempDir dir;
    const auto file = dir / "artifact.part";
    const std::string data = payload(2 * 1024 * 1024);
    {
        ReadBackDigest digest(file);
        // Announced but never written: the digest is of the bytes that are there.
        Writer writer(file);
        writer.out.write(data.data(), 1000);
        writer.out.close();
        digest.written(static_cast<std::int64_t>(data.size()));
        EXPECT_EQ(digest.finish(static_cast<std::int64_t>(data.size())), sha256Hex(data.substr(0, 1000)));
    }
    {
        // Written but never announced (the last part of a transfer): finish reads it back.
        ReadBackDigest digest(file);
        Writer writer(file);
        writer.out.write(data.data(), static_cast<std::streamsize>(data.size()));
        writer.out.close();
        EXPECT_EQ(digest.finish(static_cast<std::int64_t>(data.size())), sha256Hex(data));
    }
}

TEST(ReadBackDigest, AFileThatCannotBeReadBackFailsFinish) {
    TempDir dir;
    ReadBackDigest digest(dir / "never-created.part");
    digest.written(10);
    EXPECT_THROW(digest.finish(10), std::filesystem::filesystem_error);
}

} // namespace
} // namespace velaron

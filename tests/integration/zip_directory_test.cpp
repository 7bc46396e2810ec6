// The central directory reader against archives made by the real zip tool.
#include "core/install/process.h"
#include "core/install/zip_directory.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace velaron;
using namespace velaron::testing;

namespace {

// Packs a small runtime tree with the system's zip and compares what readZipDirectory makes of the
// archive, or the text of its refusal.
class ZipDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "tree/jre/bin");
        // An empty folder, and below an empty file and a link, are the entries whose size or kind
        // is easiest to get wrong.
        std::filesystem::create_directories(dir / "tree/jre/conf/empty");
        writeFile(dir / "tree/jre/bin/java", payload(70'000));
        writeFile(dir / "tree/jre/release", "JAVA_VERSION=\"17\"\n");
        writeFile(dir / "tree/jre/conf/blank", "");
        std::filesystem::create_symlink("java", dir / "tree/jre/bin/java-link");
    }

    // Runs zip inside the tree with the given options (and `comment` for -z) and returns the archive.
    std::filesystem::path zip(const std::string& name, std::vector<std::string> options,
                              const std::string& comment = "") {
        const auto archive = dir / name;
        // The whole shell line is built up in args[1]. Changing into the tree makes the stored
        // names start with "jre/". printf feeds the comment to zip's standard input, where -z
        // reads it. The single quotes keep archive names with spaces in one piece, so neither a
        // name nor a comment may contain a single quote.
        std::vector<std::string> args = {"-c", "cd '" + (dir / "tree").string() + "' && printf '%s\\n' '" + comment +
                                                   "' | zip -q"};
        for (const auto& o : options)
            args[1] += " " + o;
        args[1] += " '" + archive.string() + "' -r jre";
        const auto result = runProcess("sh", args);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has one to
        // return.
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return archive;
    }

    static std::string listing(const std::vector<ZipEntry>& entries) {
        std::string text;
        for (const auto& e : entries)
            text += e.name + " " + std::to_string(e.uncompressedSize) + (e.isDirectory ? " dizin" : "") + "\n";
        return text;
    }

    // An archive that is accepted gives its listing instead of an error text, so a failed
    // comparison shows what was read. Exceptions other than ZipFormatError pass through.
    std::string error(const std::filesystem::path& archive) {
        try {
            return "accepted:\n" + listing(readZipDirectory(archive));
        } catch (const ZipFormatError& e) {
            return e.what();
        }
    }

    TempDir dir;
};

TEST_F(ZipDirectoryTest, ListsWhatZipStored) {
    // With -y a link is stored as its target, so java-link has the 4 bytes of "java". The release
    // file's 18 bytes include the line feed.
    const std::string all = "jre/ 0 dizin\n"
                            "jre/bin/ 0 dizin\n"
                            "jre/bin/java 70000\n"
                            "jre/bin/java-link 4\n"
                            "jre/conf/ 0 dizin\n"
                            "jre/conf/blank 0\n"
                            "jre/conf/empty/ 0 dizin\n"
                            "jre/release 18\n";
    struct {
        const char* name;
        std::vector<std::string> options;
        std::string comment;
        std::string expected;
    } cases[] = {
        {"deflated, links kept", {"-y"}, "", all},
        {"stored", {"-y", "-0"}, "", all},
        {"zip64 records forced", {"-y", "-fz"}, "", all},
        // A comment that holds the end record's signature must not be taken for the record.
        {"with an archive comment", {"-y", "-z"}, "yorum PK\x05\x06 ile", all},
        {"no directory entries",
         {"-y", "-D"},
         "",
         "jre/bin/java 70000\njre/bin/java-link 4\njre/conf/blank 0\njre/release 18\n"},
    };
    for (const auto& c : cases) {
        const auto archive = zip(std::string(c.name) + ".zip", c.options, c.comment);
        auto entries = readZipDirectory(archive);
        // The order in which zip walks a folder depends on the file system, so the entries are
        // sorted by name to match the expected text.
        std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
        EXPECT_EQ(listing(entries), c.expected) << c.name;
    }
}

TEST_F(ZipDirectoryTest, RefusesWhatIsNotAZip) {
    const auto good = zip("good.zip", {});
    // Made without a comment, so the end record is exactly the last 22 bytes and its fields lie at
    // size - 22 plus their offset.
    const auto bytes = readFile(good);
    writeFile(dir / "text.zip", "zip bytes!");
    writeFile(dir / "empty.zip", "");
    // Leaves 12 of the end record's 22 bytes: the signature is still there, but no complete
    // record.
    writeFile(dir / "jar-cut.zip", bytes.substr(0, bytes.size() - 10));
    // The directory's offset pointing past the end of the file.
    auto pointsOutside = bytes;
    // The offset is a little-endian number in bytes 16 to 19 of the end record. With 0xff lowest
    // and 0x7f highest it is at least 0x7f0000ff, some 2 GB, far past this small file.
    pointsOutside[pointsOutside.size() - 22 + 16] = '\xff';
    pointsOutside[pointsOutside.size() - 22 + 19] = '\x7f';
    writeFile(dir / "outside.zip", pointsOutside);
    // One entry fewer in the directory than the end record claims.
    auto overcounted = bytes;
    // Bytes 8 and 10 start the two entry counts, for this disk and in total. Both are raised so
    // that they still agree: the tree gives 8 entries, the record now claims 9, and the reader
    // fails at the ninth.
    overcounted[overcounted.size() - 22 + 8] = static_cast<char>(overcounted[overcounted.size() - 22 + 8] + 1);
    overcounted[overcounted.size() - 22 + 10] = static_cast<char>(overcounted[overcounted.size() - 22 + 10] + 1);
    writeFile(dir / "overcounted.zip", overcounted);

    const auto p = [&](const char* name) { return (dir / name).string(); };
    struct {
        const char* file;
        std::string expected;
    } cases[] = {
        {"text.zip", p("text.zip") + " bir zip arşivi değil: dosya çok kısa (10 bayt)"},
        {"empty.zip", p("empty.zip") + " bir zip arşivi değil: dosya çok kısa (0 bayt)"},
        {"jar-cut.zip", p("jar-cut.zip") + " bir zip arşivi değil: merkezi dizin sonu kaydı bulunamadı"},
        {"outside.zip", p("outside.zip") + " bir zip arşivi değil: kayıtlar dosyanın dışını gösteriyor"},
        {"overcounted.zip", p("overcounted.zip") + " bir zip arşivi değil: merkezi dizin kaydı 9 bozuk"},
        {"tree", p("tree") + " bir zip arşivi değil: düz bir dosya değil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error(dir / c.file), c.expected) << c.file;
    // 100 bytes are more than the 22 of an end record, so this gets past the length check that
    // stops the 10-byte text.zip and fails in the search for the record.
    writeFile(dir / "text.txt", std::string(100, 'x'));
    EXPECT_EQ(error(dir / "text.txt"), p("text.txt") + " bir zip arşivi değil: merkezi dizin sonu kaydı bulunamadı");
    // A missing file is a file system error and not a format error, so error() would not catch it
    // and it is checked directly.
    EXPECT_THROW(readZipDirectory(dir / "yok.zip"), std::filesystem::filesystem_error);
}

} // namespace

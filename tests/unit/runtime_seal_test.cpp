/*
 * Checks how a runtime tree is recorded and later proven unchanged. Entry names are narrowed to
 * the files below one top folder, those files are described by path, kind, size, execute bit and
 * digest, and the descriptions become a text list kept inside the tree. The digest of that list is
 * the seal, which the caller holds outside the tree, so an edit to the list is noticed too. The
 * fixture seals a small tree before a test runs; the tests then compare, copy and change it.
 */
#include "core/state/runtime_seal.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace velaron {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Mode 0755. The case that takes the execute bit away starts from this state.
constexpr fs::perms kRunnable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;

TEST(SealedPaths, OnlyFilesBelowTheTopFolderEachOnceInByteOrder) {
    // Names ending in a slash are folders and drop out, as does the bare "jre". The top folder
    // must match as a whole path part, so "jre2/bin/java" is not below "jre". Names with a "..",
    // "." or empty part are left out, not tidied up.
    const std::vector<std::string> entries = {"jre/",
                                              "jre/lib/modules",
                                              "jre/bin/",
                                              "jre/bin/java",
                                              "jre/bin/java",
                                              "README.txt",
                                              "jre2/bin/java",
                                              "jre/../escape",
                                              "jre//x",
                                              "jre/./y",
                                              "jre/conf/a.txt",
                                              "jre",
                                              "jre/Z-upper-first"};
    // Byte order puts capitals first: "Z" (0x5A) comes before "b" (0x62).
    EXPECT_EQ(sealedPaths(entries, "jre"),
              (std::vector<std::string>{"jre/Z-upper-first", "jre/bin/java", "jre/conf/a.txt", "jre/lib/modules"}));
}

// The list's text is the runtime's proof: its exact form is fixed.
TEST(SealText, OneCompactJsonArrayPerLineAndItsDigest) {
    // The fields are path, whether it is a link, size, whether it is executable, and digest. For a
    // link, size and digest belong to the target text, so "modules" gives 7.
    const std::vector<SealedFile> files = {
        {"jre/bin/java", false, 3, true, sha256Hex("abc")},
        {"jre/lib/ş \"x\"", true, 7, false, sha256Hex("modules")},
    };
    const std::string text = sealText(files);
    EXPECT_EQ(text, "[\"jre/bin/java\",\"f\",3,true,\"" + sha256Hex("abc") + "\"]\n" +
                        "[\"jre/lib/ş \\\"x\\\"\",\"l\",7,false,\"" + sha256Hex("modules") + "\"]\n");
    // The seal covers the text as a whole, line feeds included, so another order or spacing would
    // give another seal.
    EXPECT_EQ(sealOf(text), sha256Hex(text));
    EXPECT_EQ(parseSealText(text), files);
    // In turn: an array with one field, a last line without its line feed, a path climbing out of
    // the tree, an unknown kind letter, and a negative size.
    for (const std::string bad : {"[\"a\"]\n", "[\"jre/x\",\"f\",1,true,\"d\"]", "[\"../x\",\"f\",1,true,\"d\"]\n",
                                  "[\"jre/x\",\"q\",1,true,\"d\"]\n", "[\"jre/x\",\"f\",-1,true,\"d\"]\n"})
        EXPECT_THROW(parseSealText(bad), std::runtime_error) << bad;
}

class RuntimeSealTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(work / "jre/bin/java", "#!/bin/sh\n");
        // Must come before describeFiles, which reads the execute bit from disk.
        fs::permissions(work / "jre/bin/java", kRunnable);
        writeFile(work / "jre/conf/security", "policy");
        writeFile(work / "jre/lib/modules", payload(4096));
        // The target is relative to the link's own folder, so the link still resolves after the
        // tree is copied elsewhere.
        fs::create_symlink("modules", work / "jre/lib/link");
        // The paths are in byte order. The list keeps this order, and it settles which of two
        // differences is named first.
        files = describeFiles(work.path(), {"jre/bin/java", "jre/conf/security", "jre/lib/link", "jre/lib/modules"});
        seal = writeSeal(work.path(), "jre", files);
    }

    TempDir work;
    std::vector<SealedFile> files;
    std::string seal;
};

TEST_F(RuntimeSealTest, DescribesFilesAndLinksAsTheyAre) {
    EXPECT_EQ(files[0], (SealedFile{"jre/bin/java", false, 10, true, sha256Hex("#!/bin/sh\n")}));
    // The link is not followed: its size is 7, the length of "modules", although the file it
    // points to has 4096 bytes.
    EXPECT_EQ(files[2], (SealedFile{"jre/lib/link", true, 7, false, sha256Hex("modules")}));
    EXPECT_EQ(files[3], (SealedFile{"jre/lib/modules", false, 4096, false, sha256Hex(payload(4096))}));
    EXPECT_EQ(readFile(sealListPath(work.path(), "jre")), sealText(files));
    EXPECT_EQ(seal, sealOf(sealText(files)));
    // A path that is not on disk raises an error and is not skipped, so a list cannot silently
    // lack a file.
    EXPECT_THROW(describeFiles(work.path(), {"jre/missing"}), fs::filesystem_error);
}

TEST_F(RuntimeSealTest, FirstDifferingFileIsNamed) {
    // The reasons are Turkish: "yok" is missing, "türü farklı" another kind, "boyutu farklı"
    // another size, "içeriği farklı" other content, "çalıştırma izni farklı" another execute
    // permission, and "mühürle uyuşmuyor" does not match the seal.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::optional<SealDifference> expected;
    } cases[] = {
        {"untouched", [](const fs::path&) {}, std::nullopt},
        {"a file added beside the sealed ones", [](const fs::path& w) { writeFile(w / "jre/lib/extra.jar", "added"); },
         std::nullopt},
        {"a file missing", [](const fs::path& w) { fs::remove(w / "jre/lib/modules"); },
         SealDifference{"jre/lib/modules", "yok"}},
        {"its folder missing", [](const fs::path& w) { fs::remove_all(w / "jre/conf"); },
         SealDifference{"jre/conf/security", "yok"}},
        {"same size, other content", [](const fs::path& w) { writeFile(w / "jre/conf/security", "POLICY"); },
         SealDifference{"jre/conf/security", "içeriği farklı"}},
        {"other size", [](const fs::path& w) { writeFile(w / "jre/lib/modules", payload(10)); },
         SealDifference{"jre/lib/modules", "boyutu farklı"}},
        {"execute bit taken away",
         [](const fs::path& w) { fs::permissions(w / "jre/bin/java", fs::perms::owner_read | fs::perms::owner_write); },
         SealDifference{"jre/bin/java", "çalıştırma izni farklı"}},
        {"a folder in a file's place",
         [](const fs::path& w) {
             fs::remove(w / "jre/bin/java");
             fs::create_directory(w / "jre/bin/java");
         },
         SealDifference{"jre/bin/java", "türü farklı"}},
        {"a link pointing elsewhere",
         [](const fs::path& w) {
             // "modulez" is as long as "modules", so the size agrees and the digest has to tell
             // them apart.
             fs::remove(w / "jre/lib/link");
             fs::create_symlink("modulez", w / "jre/lib/link");
         },
         SealDifference{"jre/lib/link", "içeriği farklı"}},
        {"a link replaced by its target's copy",
         [](const fs::path& w) {
             // The new file holds the same 7 bytes as the link's target text. Size and digest
             // would agree, so the kind must be compared as well.
             fs::remove(w / "jre/lib/link");
             writeFile(w / "jre/lib/link", "modules");
         },
         SealDifference{"jre/lib/link", "türü farklı"}},
        {"two changes: the first in order is named",
         [](const fs::path& w) {
             // Written first, but "jre/conf/security" stands earlier in the list and is the one
             // named. Its size falls from 6 to 1, so the reason is size, not content.
             writeFile(w / "jre/lib/modules", "x");
             writeFile(w / "jre/conf/security", "x");
         },
         SealDifference{"jre/conf/security", "boyutu farklı"}},
        {"the kept list edited", [](const fs::path& w) { writeFile(w / "jre/.velaron-seal", "[]\n"); },
         SealDifference{"jre/.velaron-seal", "mühürle uyuşmuyor"}},
        {"the kept list gone", [](const fs::path& w) { fs::remove(w / "jre/.velaron-seal"); },
         SealDifference{"jre/.velaron-seal", "yok"}},
        {"the whole tree gone", [](const fs::path& w) { fs::remove_all(w / "jre"); },
         SealDifference{"jre/.velaron-seal", "yok"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir copy;
        // Without copy_symlinks the link would arrive as a regular file, and even the untouched
        // case would report another kind.
        fs::copy(work.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        c.change(copy.path());
        const auto difference = checkRuntimeSeal(copy.path(), "jre", seal);
        // Stops the case on a mismatch, so the expected value below is not read when it is empty.
        ASSERT_EQ(difference.has_value(), c.expected.has_value());
        if (difference) {
            EXPECT_EQ(difference->path, c.expected->path);
            EXPECT_EQ(difference->reason, c.expected->reason);
        }
    }
}

TEST_F(RuntimeSealTest, AnotherSealDoesNotProveThisTree) {
    // Shows that the tree is intact, so the difference found next comes from the other seal alone.
    EXPECT_FALSE(checkRuntimeSeal(work.path(), "jre", seal));
    const auto other = checkRuntimeSeal(work.path(), "jre", std::string(64, 'a'));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->path, "jre/.velaron-seal");
    EXPECT_EQ(other->reason, "mühürle uyuşmuyor");
}

} // namespace
} // namespace velaron

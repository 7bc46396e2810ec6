// The runtime brought up to date by a patch against the installed tree's stream, proven by the release's seal;
// every way that can fail ends in the full download with nothing of the attempt left.
#include "core/digest.h"
#include "core/install/runtime_patch.h"
#include "core/install/tree_stream.h"
#include "core/state/runtime_seal.h"
#include "core/transfer/http_client.h"

#include "support/served_files.h"
#include "support/test_support.h"
#include "support/zstd_frames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

namespace velaron {
namespace {

using namespace testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One entry of a runtime tree held in memory. For a link, plant() uses only the target and leaves
// `executable` unread.
struct TreeFile {
    std::string content; // a link's target
    bool executable = false;
    bool link = false;
};
using Tree = std::map<std::string, TreeFile>; // path below the work folder, in byte order

// Writes `tree` below `root` and returns its sealed description.
std::vector<SealedFile> plant(const fs::path& root, const Tree& tree) {
    // Gathered in the map's order, so describeFiles gets the paths in byte order.
    std::vector<std::string> paths;
    for (const auto& [path, file] : tree) {
        if (file.link) {
            fs::create_directories((root / path).parent_path());
            // create_symlink fails on a path that exists, while removing a missing one is no
            // error, so a first planting and a repeated one take the same steps.
            fs::remove(root / path); // planted again by each case
            fs::create_symlink(file.content, root / path);
        } else {
            writeFile(root / path, file.content);
            // Set in both directions, so neither the umask nor an earlier planting decides the
            // mode.
            fs::permissions(root / path, file.executable ? fs::perms(0755) : fs::perms(0644));
        }
        paths.push_back(path);
    }
    return describeFiles(root, paths);
}

std::string streamOf(const fs::path& root, const std::vector<SealedFile>& files) {
    std::ostringstream out;
    writeTreeStream(root, files, out);
    return out.str();
}

// A work folder with `previous` installed and sealed as "jre", and a release that offers `next`
// through one patch. patchTo() makes the patch, release() serves and describes it, and patch()
// applies it into `staging`. The scratch files lie outside the work folder, so leftovers() shows
// what the attempt itself left there.
class RuntimePatchTest : public WorkFolderTest {
public: // the table's steps reach the fixture through a reference
    // The table test calls this again before each case, so it has to undo what a case did to the
    // installed files and the record: planting rewrites the contents, and the seal is written and
    // recorded anew.
    void SetUp() override {
        LocalPki::shared().trust();
        installedFiles = plant(work.path(), previous);
        record.executable = "jre/bin/java";
        record.sha256 = std::string(64, 'a');
        // The seal is made from the description of the files just planted, so planting has to come
        // first.
        record.seal = writeSeal(work.path(), "jre", installedFiles);
    }

    // The stream of `tree`, as a publisher makes it from the unpacked archive.
    std::string stream(const Tree& tree) {
        // Planted in a folder of its own, so that the next tree does not mix with the installed
        // one. The returned text no longer needs that folder.
        const TempDir root;
        return streamOf(root.path(), plant(root.path(), tree));
    }
    std::string sealOfTree(const Tree& tree) {
        // Taken from the planted files without any patch involved, which gives the patched result
        // an independent value to meet.
        const TempDir root;
        return sealOf(sealText(plant(root.path(), tree)));
    }
    // The patch from the installed tree's stream to `content`, made by the zstd tool.
    std::string patchTo(const std::string& content) {
        // The base is read from the installed tree on disk, so the patch has to be made before a
        // test changes that tree. Replanting the same `previous` keeps an earlier patch usable.
        writeFile(scratch / "from", streamOf(work.path(), installedFiles));
        writeFile(scratch / "to", content);
        return zstdToolPatch(scratch / "from", scratch / "to", scratch / "p");
    }

    // The next runtime as the release describes it, with one patch served as "p.zst" that claims `from`.
    RuntimeArtifact release(const std::string& servedPatch, std::optional<std::string> declaredPatch = std::nullopt) {
        served.serve("p.zst", servedPatch);
        // Size and digest come from the declared bytes, while the served bytes may be others. With
        // one argument the two agree, so even a damaged patch matches its description and has to
        // be caught at a later step.
        const std::string declared = declaredPatch.value_or(servedPatch);
        RuntimeArtifact a;
        a.component = Component::Runtime;
        a.url = served.url("runtime.zip");
        // The archive's size also bounds what the patch may unpack to. At the ratio of the case
        // with size 100 (103 200 bytes, 1 032 to 1) this allows 1 032 000 bytes, room enough for a
        // tree of some 300 000.
        a.size = 1000;
        a.sha256 = std::string(64, 'b');
        a.executable = "jre/bin/java";
        a.seal = sealOfTree(next);
        // Reads the record's seal, so release() must be called while the record still has one.
        a.patches.push_back(
            {*record.seal, served.url("p.zst"), static_cast<std::int64_t>(declared.size()), sha256Hex(declared)});
        return a;
    }

    // Gives the sealed files of the new tree, or nothing on failure. The reason for a failure is
    // read from the log, not from the result.
    std::optional<std::vector<SealedFile>> patch(const RuntimeArtifact& artifact) {
        return patchInstalledRuntime(client, artifact, work.path(), record, "jre", staging, timings, reporter);
    }

    // Everything in the work folder but the installed tree.
    std::vector<std::string> leftovers() const {
        // Looks at the top level alone: something left inside "jre" would not show here.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work.path()))
            if (e.path().filename() != "jre")
                names.push_back(e.path().filename().string());
        return names;
    }

    // Random bytes hardly compress, so a small patch is possible only by copying from the
    // installed image. Declared before the two trees because members are initialised in
    // declaration order and both trees use it.
    const std::string lib = randomBytes(300'000, 1);
    // As jlink makes them: the legal notices of every module but java.base are links into java.base's.
    const Tree previous = {{"jre/bin/java", {"#!java 1\n", true}},
                           {"jre/legal/java.base/LICENSE", {"GPL\n", false}},
                           {"jre/legal/jdk.crypto.ec/LICENSE", {"../java.base/LICENSE", false, true}},
                           {"jre/lib/modules", {lib, false}},
                           {"jre/release", {"MODULES=\"java.base\"\n", false}}};
    // One module more: a grown module image, a new file and link, the release file changed.
    const Tree next = {
        {"jre/bin/java", {"#!java 1\n", true}},
        {"jre/bin/keytool", {"#!keytool\n", true}},
        {"jre/legal/java.base/LICENSE", {"GPL\n", false}},
        {"jre/legal/java.logging/LICENSE", {"../java.base/LICENSE", false, true}},
        {"jre/legal/jdk.crypto.ec/LICENSE", {"../java.base/LICENSE", false, true}},
        {"jre/lib/logging.properties", {"level=INFO\n", false}},
        {"jre/lib/modules", {lib.substr(0, 200'000) + randomBytes(3'000, 2) + lib.substr(200'000), false}},
        {"jre/release", {"MODULES=\"java.base java.logging\"\n", false}}};
    std::vector<SealedFile> installedFiles;
    InstalledRuntime record;
    fs::path staging = work / "runtime-staging.test";
    TempDir scratch;
    ServedFiles served;
    HttpClient client;
    TransferTimings timings = quickTimings(2000ms, {10ms, 10ms, 10ms});
};

TEST_F(RuntimePatchTest, PatchAgainstTheInstalledTreeGivesTheSealedNewTree) {
    const std::string p = patchTo(stream(next));
    const auto artifact = release(p);

    const auto sealed = patch(artifact);
    ASSERT_TRUE(sealed);
    std::vector<std::string> expected, paths;
    for (const auto& [path, file] : next) {
        expected.push_back(path);
        if (file.link) {
            // read_symlink gives the target as stored, so this also proves that a link was made
            // and not a copy of the file behind it. The checks below would follow the link, hence
            // the `continue`.
            EXPECT_EQ(fs::read_symlink(staging / path), file.content) << path;
            continue;
        }
        EXPECT_EQ(readFile(staging / path), file.content) << path;
        const bool executable = (fs::status(staging / path).permissions() & fs::perms::owner_exec) != fs::perms::none;
        EXPECT_EQ(executable, file.executable) << path;
    }
    for (const auto& f : *sealed)
        paths.push_back(f.path);
    // Equal lists mean that no path is missing, added or out of byte order, with links counted
    // like files.
    EXPECT_EQ(paths, expected);
    // The seal taken while writing is the one the tree on disk gives.
    EXPECT_EQ(*sealed, describeFiles(staging, paths));
    EXPECT_EQ(sealOf(sealText(*sealed)), *artifact.seal);
    EXPECT_EQ(log().back(), "Yama uygulandı ve doğrulandı: jre (mühür " + *artifact.seal + ")");
    EXPECT_EQ(served.requests.load(), 1); // the patch only
    // `next` has 3 000 new random bytes at offset 200 000 of the image, which moves the last 100
    // 000 bytes along. The bound leaves room for those and the small files, but not for the image
    // itself.
    EXPECT_LT(p.size(), 20'000u);         // the module image's unchanged bytes came from the installed tree
    // On success the staging folder stays for the caller, and the downloaded patch is gone.
    EXPECT_EQ(leftovers(), std::vector<std::string>{"runtime-staging.test"});
    EXPECT_FALSE(checkRuntimeSeal(work.path(), "jre", *record.seal)); // the installed tree is untouched
}

TEST_F(RuntimePatchTest, EveryFailureEndsInTheFullDownloadWithNothingLeft) {
    const std::string prefix = "Yama kullanılamadı (Velaron çalışma ortamı): ";
    // Made once, from the tree as SetUp planted it, and shared by the cases.
    const std::string good = patchTo(stream(next));
    std::string flipped = good;
    // Changes one byte in the middle and keeps the length. Described by its own digest, the patch
    // fails while being decoded; described by the digest of `good`, it fails as a SHA-256
    // mismatch.
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0xff);
    Tree other = next;
    // A well-formed tree that differs in one file's content, so the release's seal is what refuses
    // it.
    other["jre/release"].content = "MODULES=\"java.base java.sql\"\n";
    // A stream written by hand: a header line, then for each entry a line with path, size and
    // executable flag, followed by exactly that many bytes. Here "root" is the 4 bytes. The next
    // entry starts right after the content, without a separator.
    const std::string outside = "velaron-tree 1\n[\"etc/passwd\",4,false]\nroot";
    const std::string unordered = "velaron-tree 1\n[\"jre/release\",1,false]\nx[\"jre/bin/java\",1,true]\ny";
    // A link carries "l" as a fourth element and its target as content. From jre/lib the three
    // steps up lead to jre, to the work folder and then above it.
    const std::string outwardLink = "velaron-tree 1\n[\"jre/lib/x\",8,false,\"l\"]\n../../..";
    // The first entry makes jre/lib a link to bin, so the second, though named jre/lib/java, would
    // land in jre/bin/java.
    const std::string throughLink = "velaron-tree 1\n[\"jre/lib\",3,false,\"l\"]\nbin[\"jre/lib/java\",1,true]\ny";
    // Names an archive may not hold.
    const std::string sealName = "velaron-tree 1\n[\"jre/.velaron-seal\",2,false]\n[]";
    // Bin and bin are two folders on a case-sensitive file system and one on a case-insensitive
    // one, where the entries would mix.
    const std::string caseTwins = "velaron-tree 1\n[\"jre/Bin/x\",1,false]\nx[\"jre/bin/java\",1,true]\ny";
    const std::string nonAscii = "velaron-tree 1\n[\"jre/lib/ı\",1,false]\nx";
    // Read by its text, L leads from jre/a/d8 through a and three steps up to jre/etc/passwd,
    // inside the runtime. Where case is ignored, "a" is the link A, which already leads to jre,
    // and the three steps up then leave the runtime.
    const std::string throughCaseLink =
        "velaron-tree 1\n[\"jre/a/d8/A\",5,false,\"l\"]\n../..[\"jre/a/d8/L\",21,false,\"l\"]\na/../../../etc/passwd";
    const struct {
        const char* name;
        std::function<RuntimeArtifact(RuntimePatchTest&)> artifact;
        std::function<void(RuntimePatchTest&)> before; // what happened to the installed tree or its record
        std::string reasonStart;
        // 0 means refused before anything was fetched, 1 that the patch was downloaded and then
        // refused.
        int requests;
    } cases[] = {
        {"installed tree of another release",
         [&](RuntimePatchTest& t) {
             auto a = t.release(good);
             // A seal that the installed runtime does not have, so no patch fits it and none is
             // requested.
             a.patches[0].from = std::string(64, 'c');
             return a;
         },
         {},
         "kurulu sürüme (",
         0},
        {"installed tree changed since it was sealed", [&](RuntimePatchTest& t) { return t.release(good); },
         [this](RuntimePatchTest&) { writeFile(work / "jre/release", "MODULES=\"java.base!\"\n"); },
         "kurulu çalışma ortamı mührüne uymuyor (jre/release: ", 0},
        {"record written before seals", [&](RuntimePatchTest& t) { return t.release(good); },
         [](RuntimePatchTest& t) { t.record.seal.reset(); }, "kurulu çalışma ortamının mührü yok", 0},
        {"corrupt patch", [&](RuntimePatchTest& t) { return t.release(flipped); }, {}, "yama bozuk (", 1},
        {"truncated patch",
         [&](RuntimePatchTest& t) { return t.release(good.substr(0, good.size() - 40)); },
         {},
         "yama eksik",
         1},
        {"patch whose tree is not the release's",
         [&](RuntimePatchTest& t) { return t.release(t.patchTo(t.stream(other))); },
         {},
         "yama sonucu sürümün mührüne uymuyor",
         1},
        {"patch that writes outside the runtime",
         [&](RuntimePatchTest& t) { return t.release(t.patchTo(outside)); },
         {},
         "yama sonucu bozuk bir ağaç (\"etc/passwd\" çalışma ortamı dizini dışında)",
         1},
        {"patch whose files come out of order",
         [&](RuntimePatchTest& t) { return t.release(t.patchTo(unordered)); },
         {},
         "yama sonucu bozuk bir ağaç (\"jre/bin/java\" sırasız ya da yinelenmiş)",
         1},
        {"patch with a link that leaves the runtime",
         [&](RuntimePatchTest& t) { return t.release(t.patchTo(outwardLink)); },
         {},
         "yama sonucu bozuk bir ağaç (Exception: Çalışma ortamı arşivi reddedildi: \"jre/lib/x\" girdisi çalışma "
         "ortamı dizini \"jre\" dışına (\"../../..\") bağlanıyor.",
         1},
        {"patch that writes through a link",
         [&](RuntimePatchTest& t) { return t.release(t.patchTo(throughLink)); },
         {},
         "yama sonucu bozuk bir ağaç (\"jre/lib/java\" bir bağlantının içinden geçiyor)",
         1},
        {"patch that writes the seal list's own name",
         [&](RuntimePatchTest& t) { return t.release(t.patchTo(sealName)); },
         {},
         "yama sonucu bozuk bir ağaç (\"jre/.velaron-seal\" mühür listesinin adını taşıyor)",
         1},
        {"patch that writes case twins",
         [&](RuntimePatchTest& t) { return t.release(t.patchTo(caseTwins)); },
         {},
         "yama sonucu bozuk bir ağaç (\"jre/bin/java\" \"jre/Bin\" ile yalnızca büyük/küçük harfle ayrılıyor)",
         1},
        {"patch that writes a name outside ASCII",
         [&](RuntimePatchTest& t) { return t.release(t.patchTo(nonAscii)); },
         {},
         "yama sonucu bozuk bir ağaç (\"jre/lib/ı\" ASCII dışı ya da denetim karakteri içeriyor)",
         1},
        {"patch with a link through a link of another case",
         [&](RuntimePatchTest& t) { return t.release(t.patchTo(throughCaseLink)); },
         {},
         "yama sonucu bozuk bir ağaç (Exception: Çalışma ortamı arşivi reddedildi: \"jre/a/d8/L\" girdisi başka bir "
         "bağlantının (\"jre/a/d8/A\") içinden bağlanıyor.",
         1},
        {"patch whose tree is larger than the release's archive could hold",
         [&](RuntimePatchTest& t) {
             auto a = t.release(good);
             a.size = 100; // at most 103 200 bytes unpacked; the tree is some 300 000
             return a;
         },
         {},
         "yama sonucu bozuk bir ağaç (izin verilen 103200 baytı aşıyor)",
         1},
        {"patch asking for a window above 512 MiB",
         [&](RuntimePatchTest& t) { return t.release(frameWithHugeWindow(t.stream(t.next))); },
         {},
         "yama çok büyük bir pencere istiyor",
         1},
        {"patch that differs from its description",
         [&](RuntimePatchTest& t) { return t.release(flipped, good); },
         {},
         "Velaron çalışma ortamı SHA-256 uyuşmazlığı.",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        served.requests = 0;
        // The log runs on from case to case. The count taken here shows that this case wrote a
        // line of its own, so that the last line of the one before is not judged by mistake.
        const auto logged = log().size();
        // Built before `before` runs: release() reads the record's seal, which one case resets,
        // and patchTo() reads the tree, which another case changes.
        const auto artifact = c.artifact(*this);
        if (c.before)
            c.before(*this);

        EXPECT_FALSE(patch(artifact));
        const auto lines = log();
        ASSERT_GT(lines.size(), logged);
        const std::string& last = lines.back();
        // Compares the start alone, since some reasons go on with details that are not fixed here.
        // A shorter line makes substr return less, which fails the comparison without throwing.
        EXPECT_EQ(last.substr(0, prefix.size() + c.reasonStart.size()), prefix + c.reasonStart) << last;
        EXPECT_TRUE(last.ends_with(". Tam dosya indiriliyor.")) << last;
        EXPECT_EQ(served.requests.load(), c.requests);
        // The message is evaluated only when the check fails, so front() is not reached on an
        // empty list.
        EXPECT_TRUE(leftovers().empty()) << leftovers().front();
        // The image is compared and not the whole tree, because one case changes jre/release on
        // purpose.
        EXPECT_EQ(readFile(work / "jre/lib/modules"), lib);
    }
}

} // namespace
} // namespace velaron

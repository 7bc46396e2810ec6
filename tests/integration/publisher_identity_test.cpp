// The publisher's identity as the configure step takes it: the real CMake configure of this tree into a
// folder of its own, the header it writes compiled into a small program that prints the constants, the key
// files it bundles, and each value it refuses. Configuring takes seconds; the one test that builds the program
// with an identity and runs it is e2e/publisher_build_test.cpp.
#include "support/minisign_tool.h"
#include "support/program.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

const std::string kNotForShipping = "NOTICE: this build is not for shipping";

// Configures the tree into `build` with `options`; the window is left out where it does not matter, since
// finding Qt is most of a configure step's time.
Finished configure(const std::filesystem::path& build, std::vector<std::string> options) {
    std::vector<std::string> arguments = {"-S",
                                          VELARON_SOURCE_DIR,
                                          "-B",
                                          build.string(),
                                          "-G",
                                          VELARON_CMAKE_GENERATOR,
                                          "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                                          "-DVELARON_BUILD_TESTS=OFF"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return runProgram(VELARON_CMAKE_COMMAND, arguments, 300s);
}

// Compiles a program that prints the generated constants, one a line, and runs it.
std::string printedConstants(const std::filesystem::path& build, const std::filesystem::path& work) {
    writeFile(work / "print.cpp", R"(#include "core/publisher_identity.h"
#include <cstdio>
int main() {
    for (const char* address : velaron::kBuiltInUpdateAddresses)
        std::printf("address %s\n", address);
    std::printf("count %zu\n", velaron::kBuiltInUpdateAddressCount);
    std::printf("domain %s\nurl %s\nkeys %zu\nplaceholder %d\n", velaron::kBuiltInMakerDomain,
                velaron::kBuiltInMakerUrl, velaron::kBundledReleaseKeyCount, velaron::kPlaceholderIdentity ? 1 : 0);
}
)");
    const Finished compiled = runProgram(VELARON_CXX_COMPILER,
                                         {"-std=c++20", "-Wall", "-Werror", "-I", (build / "generated").string(),
                                          (work / "print.cpp").string(), "-o", (work / "print").string()},
                                         120s);
    EXPECT_EQ(compiled.exitCode, 0) << compiled.standardError;
    const Finished printed = runProgram(work / "print", {}, 60s);
    EXPECT_EQ(printed.exitCode, 0);
    return printed.standardOutput;
}

TEST(PublisherIdentity, ThePublishersAddressesDomainAndKeysReachTheHeaderAndTheAssets) {
    TempDir temp;
    std::filesystem::create_directories(temp / "keys");
    const auto first = makeMinisignKeyPair(temp / "keys", "release");
    const auto second = makeMinisignKeyPair(temp / "keys", "next");
    const Finished configured =
        configure(temp / "build", {"-DVELARON_UPDATE_ADDRESSES=https://guncelleme.example.org/imza;"
                                   "https://yedek.example.org:8443/a~b/c&d=e;HTTPS://cdn.example.org",
                                   "-DVELARON_MAKER_DOMAIN=imza.example.org",
                                   "-DVELARON_RELEASE_KEY_FILES=" + first.publicKeyFile.string() + ";" +
                                       second.publicKeyFile.string()});
    ASSERT_EQ(configured.exitCode, 0) << configured.standardOutput << configured.standardError;
    EXPECT_EQ((configured.standardOutput + configured.standardError).find(kNotForShipping), std::string::npos)
        << configured.standardError;

    EXPECT_EQ(printedConstants(temp / "build", temp.path()), "address https://guncelleme.example.org/imza\n"
                                                             "address https://yedek.example.org:8443/a~b/c&d=e\n"
                                                             "address HTTPS://cdn.example.org\n"
                                                             "count 3\n"
                                                             "domain imza.example.org\n"
                                                             "url http://imza.example.org/\n"
                                                             "keys 2\n"
                                                             "placeholder 0\n");
    // The copies the program's folder, the package and the bundle take the keys from.
    for (const auto& key : {first, second})
        EXPECT_EQ(readFile(temp / "build/release-keys" / key.publicKeyFile.filename()), readFile(key.publicKeyFile))
            << key.publicKeyFile;
    // The package's install rules name them.
    const std::string rules = readFile(temp / "build/cmake_install.cmake");
    for (const auto& key : {first, second})
        EXPECT_NE(rules.find((temp / "build/release-keys" / key.publicKeyFile.filename()).string()), std::string::npos);
}

TEST(PublisherIdentity, PlaceholderDefaultsAreSaidNotToBeForShipping) {
    TempDir temp;
    const Finished configured = configure(temp / "build", {"-DVELARON_BUILD_UI=OFF"});
    ASSERT_EQ(configured.exitCode, 0) << configured.standardError;
    const std::string said = configured.standardOutput + configured.standardError;
    EXPECT_NE(said.find(kNotForShipping + ": it carries the placeholder update addresses (VELARON_UPDATE_ADDRESSES), "
                                          "the placeholder maker domain (VELARON_MAKER_DOMAIN), no release key "
                                          "(VELARON_RELEASE_KEY_FILES)."),
              std::string::npos)
        << said;
    EXPECT_EQ(printedConstants(temp / "build", temp.path()), "address https://guncelleme.velaron.example\n"
                                                             "address https://yedek.velaron.example/imza\n"
                                                             "address https://guncelleme2.velaron.example\n"
                                                             "address https://dagitim.velaron.example/guncelleyici\n"
                                                             "address https://cdn.velaron.example\n"
                                                             "count 5\n"
                                                             "domain velaron.example\n"
                                                             "url http://velaron.example/\n"
                                                             "keys 0\n"
                                                             "placeholder 1\n");
}

TEST(PublisherIdentity, RefusesWhatIsNotAnHttpsAddressADomainOrAKey) {
    TempDir temp;
    writeFile(temp / "not-a-key.pub", "untrusted comment: minisign public key\nhello\n");
    writeFile(temp / "key.txt", "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3\n");
    const std::string shortKey = (temp / "not-a-key.pub").string();
    const struct {
        const char* name;
        std::string option;
        std::string said;
    } cases[] = {
        {"http address", "-DVELARON_UPDATE_ADDRESSES=https://a.example.org;http://b.example.org",
         "VELARON_UPDATE_ADDRESSES: \"http://b.example.org\" is not an https address."},
        {"no scheme", "-DVELARON_UPDATE_ADDRESSES=guncelleme.example.org",
         "VELARON_UPDATE_ADDRESSES: \"guncelleme.example.org\" is not an https address."},
        {"a quote in the address", "-DVELARON_UPDATE_ADDRESSES=https://a.example.org/\"x",
         "VELARON_UPDATE_ADDRESSES: \"https://a.example.org/\"x\" is not a plain https address"},
        {"user information", "-DVELARON_UPDATE_ADDRESSES=https://u:p@a.example.org",
         "VELARON_UPDATE_ADDRESSES: \"https://u:p@a.example.org\" is not a plain https address"},
        {"no host", "-DVELARON_UPDATE_ADDRESSES=https:///imza",
         "VELARON_UPDATE_ADDRESSES: \"https:///imza\" is not a plain https address"},
        {"twice", "-DVELARON_UPDATE_ADDRESSES=https://a.example.org;HTTPS://A.example.org",
         "VELARON_UPDATE_ADDRESSES names \"HTTPS://A.example.org\" twice."},
        {"none", "-DVELARON_UPDATE_ADDRESSES=",
         "VELARON_UPDATE_ADDRESSES is empty: the program needs at least one update address."},
        {"domain with a scheme", "-DVELARON_MAKER_DOMAIN=http://example.org",
         "VELARON_MAKER_DOMAIN: \"http://example.org\" is not a bare host name"},
        {"domain with a path", "-DVELARON_MAKER_DOMAIN=example.org/imza",
         "VELARON_MAKER_DOMAIN: \"example.org/imza\" is not a bare host name"},
        {"missing key file", "-DVELARON_RELEASE_KEY_FILES=" + (temp / "none.pub").string(),
         "VELARON_RELEASE_KEY_FILES: " + (temp / "none.pub").string() + " is not a file."},
        {"key file not .pub", "-DVELARON_RELEASE_KEY_FILES=" + (temp / "key.txt").string(),
         "VELARON_RELEASE_KEY_FILES: " + (temp / "key.txt").string() + " is not a .pub file"},
        {"not a key", "-DVELARON_RELEASE_KEY_FILES=" + shortKey,
         "VELARON_RELEASE_KEY_FILES: " + shortKey + " does not hold one minisign public key."},
    };
    for (const auto& c : cases) {
        const Finished configured = configure(temp / "build", {"-DVELARON_BUILD_UI=OFF", c.option});
        EXPECT_NE(configured.exitCode, 0) << c.name;
        // CMake folds long messages; the texts are compared with the folding undone.
        std::string said;
        for (const char ch : configured.standardError)
            if (ch != '\n')
                said += ch;
        std::string squeezed;
        for (const char ch : said)
            if (!(ch == ' ' && !squeezed.empty() && squeezed.back() == ' '))
                squeezed += ch;
        EXPECT_NE(squeezed.find(c.said), std::string::npos) << c.name << ": " << configured.standardError;
        std::filesystem::remove_all(temp / "build");
    }
}

} // namespace

// What the started program receives: its arguments, and nothing of the updater.
#include "core/run/launch.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <thread>

namespace velaron {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::chrono_literals;

// Waits for the detached program to write its file.
std::string waitForFile(const fs::path& file) {
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        if (fs::file_size(file, ec) > 0 && !ec) {
            std::this_thread::sleep_for(20ms);
            return readFile(file);
        }
        std::this_thread::sleep_for(10ms);
    }
    return "";
}

TEST(LaunchApp, JarNameIsNeverTakenForAnOption) {
    const std::string options = "--add-exports=jdk.crypto.cryptoki/sun.security.pkcs11.wrapper=ALL-UNNAMED "
                                "--add-opens=jdk.crypto.cryptoki/sun.security.pkcs11.wrapper=ALL-UNNAMED -jar ";
    const struct {
        std::string file;
        std::string passed;
    } cases[] = {
        {"app/signer.jar", "app/signer.jar"}, {"-x.jar", "./-x.jar"},
        {"-version", "./-version"},           {"--add-opens=x/-y.jar", "./--add-opens=x/-y.jar"},
        {"lib\\-x.jar", "lib/-x.jar"},
    };
    for (const auto& c : cases) {
        TempDir work;
        // A java that writes down the words it was given, one a line.
        writeFile(work / "jre/bin/java", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n");
        fs::permissions(work / "jre/bin/java", fs::perms::owner_all);
        std::string slashed = c.file;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        writeFile(work / slashed, "jar");
        RecordingReporter reporter;

        launchApp(work.path(), "jre/bin/java", c.file, reporter);

        const std::string args = waitForFile(work / "args.txt");
        EXPECT_EQ(args.substr(args.rfind("-jar\n") + 5), c.passed + "\n") << c.file;
        EXPECT_EQ(reporter.lines().at(1), "Argümanlar: " + options + c.passed) << c.file;
        // java would open the name relative to its working directory: it is the file that was checked.
        EXPECT_TRUE(fs::is_regular_file(work / c.passed)) << c.file;
    }
}

// Nothing that is not a file at either path starts anything: the error names what is missing, resolved.
TEST(LaunchApp, MissingExecutableOrJarIsNotFound) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        std::string error; // "W" stands for the work directory
    } cases[] = {
        {"no java", [](const fs::path& w) { writeFile(w / "app/signer.jar", "jar"); },
         "Exception: Çalıştırılabilir dosya bulunamadı: W/jre/bin/java"},
        {"a folder where java should be",
         [](const fs::path& w) {
             fs::create_directories(w / "jre/bin/java");
             writeFile(w / "app/signer.jar", "jar");
         },
         "Exception: Çalıştırılabilir dosya bulunamadı: W/jre/bin/java"},
        {"no jar", [](const fs::path& w) { writeFile(w / "jre/bin/java", "#!/bin/sh\n"); },
         "Exception: İmza uygulaması bulunamadı: W/app/signer.jar"},
        {"a folder where the jar should be",
         [](const fs::path& w) {
             writeFile(w / "jre/bin/java", "#!/bin/sh\n");
             fs::create_directories(w / "app/signer.jar");
         },
         "Exception: İmza uygulaması bulunamadı: W/app/signer.jar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        c.arrange(work.path());
        RecordingReporter reporter;
        std::string error;
        try {
            launchApp(work.path(), "jre/bin/java", "app/signer.jar", reporter);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, std::regex_replace(c.error, std::regex("W/"), work.path().string() + "/"));
        EXPECT_TRUE(reporter.lines().empty()); // no "Başlatılıyor: " line
    }
}

} // namespace
} // namespace velaron

/*
 * Copies demo components under the nginx root and builds the JSON manifest that points at them.
 * The constructor fills the public fields with each component's url, size and hash; release()
 * combines them with the ids, document() wraps the result, and publishManifest() or
 * publishSigned() writes it to the server. release() reads the fields at the time of the call, so
 * a test can replace one first to describe another build.
 */
#include "support/demo_release.h"

#include "core/digest.h"
#include "core/platform.h"
#include "support/test_support.h"

#include <cstdlib>
#include <stdexcept>

namespace velaron::testing {

DemoRelease::DemoRelease(NginxServer& nginx, DemoIds demoIds) : ids(std::move(demoIds)), nginx_(nginx) {
    // copy_file does not create missing folders, so this comes before the first publishFile.
    std::filesystem::create_directories(nginx_.root() / "files");
    runtime = publishFile(kDemoArtifacts / "runtime.zip", "runtime.zip");
    app = publishFile(kDemoArtifacts / "signer.jar", "signer.jar");
    driver = publishFile(kDemoArtifacts / "driver.so", "driver.so");
}

Published DemoRelease::publishFile(const std::filesystem::path& source, const std::string& name) {
    const auto target = nginx_.root() / "files" / name;
    // Publishing a name again replaces the served file; a Published returned earlier keeps the old
    // size and hash.
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    // nginx's workers run as another user.
    std::filesystem::permissions(target, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    // Size and hash are taken from the served copy, so they describe the bytes a client downloads.
    return {nginx_.url("/files/" + name), static_cast<std::int64_t>(std::filesystem::file_size(target)),
            sha256File(target)};
}

Published DemoRelease::publishSignerBuild(const std::string& name, const std::string& note) {
    TempDir scratch;
    std::filesystem::copy_file(kDemoArtifacts / "signer.jar", scratch / name);
    writeFile(scratch / "NOTES.txt", note);
    // A jar is a zip archive, so zip can add NOTES.txt to the copy: the classes stay the same
    // while size and hash change.
    const std::string zip = "cd '" + scratch.path().string() + "' && zip -q '" + name + "' NOTES.txt";
    if (std::system(zip.c_str()) != 0)
        throw std::runtime_error("zip failed: " + zip);
    return publishFile(scratch / name, name);
}

Published DemoRelease::publishFailingSigner(const std::string& name, int lines) {
    TempDir scratch;
    writeFile(scratch / "Fail.java", "public class Fail { public static void main(String[] a) { for (int i = 1; i <= " +
                                         std::to_string(lines) +
                                         "; i++) System.err.println(\"hata satırı \" + i); System.exit(3); } }\n");
    // The && chain stops at the first failing step, so one status check covers javac and jar
    // alike. The source holds non-ASCII letters, hence the explicit encoding.
    const std::string build = "cd '" + scratch.path().string() +
                              "' && javac -encoding UTF-8 -d classes Fail.java && jar --create --file fail.jar "
                              "--main-class Fail -C classes .";
    if (std::system(build.c_str()) != 0)
        throw std::runtime_error("javac failed: " + build);
    return publishFile(scratch / "fail.jar", name);
}

Json DemoRelease::artifact(const std::optional<std::string>& id, const Published& p, const char* pathKey,
                           const std::string& path) {
    Json a = Json::object();
    if (id)
        a["id"] = *id;
    a["url"] = p.url;
    a["size"] = p.size;
    a["sha256"] = p.sha256;
    a[pathKey] = path;
    return a;
}

Json DemoRelease::release(bool withDriver) const {
    Json r = Json::object();
    r["app"] = artifact(ids.app, app, "file", "app/velaron-signer.jar");
    r["runtime"] = artifact(ids.runtime, runtime, "executable", "jre/bin/java");
    if (withDriver)
        r["driver"] = artifact(ids.driver, driver, "file", "drivers/libvelaron-pkcs11.so");
    return r;
}

Json DemoRelease::document(const Json& platforms, const std::optional<std::string>& published) {
    Json doc = Json::object();
    doc["schemaVersion"] = 1;
    doc["platforms"] = platforms;
    if (published)
        doc["published"] = *published;
    return doc;
}

void DemoRelease::publishManifest(const Json& doc, const std::string& path) const {
    // The leading slash is dropped because joining an absolute path would replace the root:
    // "/version.json" becomes version.json under it. An empty path makes substr throw
    // std::out_of_range.
    writeFile(nginx_.root() / path.substr(1), doc.dump(2));
}

void DemoRelease::publishSigned(const Json& doc, const MinisignKeyPair& keys, const std::string& path,
                                bool legacy) const {
    // The manifest must be on disk first, since minisign signs that file.
    publishManifest(doc, path);
    minisignSign(keys, nginx_.root() / path.substr(1), legacy);
}

void DemoRelease::publishRelease(bool withDriver) const {
    Json platforms = Json::object();
    platforms[std::string(kPlatformKey)] = release(withDriver);
    publishManifest(document(platforms));
}

} // namespace velaron::testing

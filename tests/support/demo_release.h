#pragma once
// The demo release (a jlink runtime, the demo signer jar, a driver) published to a test nginx the way a release
// engineer publishes it: files under /files/, version.json at the top, signed with the real minisign when asked.
#include "core/release/manifest.h"
#include "support/minisign_tool.h"
#include "support/nginx_server.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velaron::testing {

// Where the build put the demo components (runtime.zip, signer.jar, driver.so).
inline const std::filesystem::path kDemoArtifacts = VELARON_DEMO_ARTIFACTS;

struct Published {
    std::string url;
    std::int64_t size;
    std::string sha256;
};

// The ids each component is published with.
struct DemoIds {
    std::optional<std::string> app = "1.0.0";
    std::optional<std::string> runtime = "17";
    std::optional<std::string> driver = "d1";
};

class DemoRelease {
public:
    // Copies the demo components into the server's /files/ folder.
    explicit DemoRelease(NginxServer& nginx, DemoIds ids = {});

    // Serves `source` as /files/<name> and describes it.
    Published publishFile(const std::filesystem::path& source, const std::string& name);
    // Another build of the demo signer (the demo jar with one more entry holding `note`), served as /files/<name>.
    Published publishSignerBuild(const std::string& name, const std::string& note);
    // A signer that writes "hata satırı 1" to "hata satırı <lines>" to its standard error and ends with status 3,
    // built with javac and served as /files/<name>.
    Published publishFailingSigner(const std::string& name, int lines);
    // One component's object: id (left out when none), url, size, sha256 and `pathKey`: `path`.
    static Json artifact(const std::optional<std::string>& id, const Published& p, const char* pathKey,
                         const std::string& path);
    // This platform's release of the published components.
    Json release(bool withDriver = true) const;
    // {"schemaVersion": 1, "platforms": platforms}, with "published" when given.
    static Json document(const Json& platforms, const std::optional<std::string>& published = std::nullopt);
    // Writes `doc` at `path` on the server.
    void publishManifest(const Json& doc, const std::string& path = "/version.json") const;
    // The same, then `minisign -S` of it beside it as <path>.minisig (`legacy`: the "Ed" form of `-l`).
    void publishSigned(const Json& doc, const MinisignKeyPair& keys, const std::string& path = "/version.json",
                       bool legacy = false) const;
    // This platform's release as the whole document, unsigned.
    void publishRelease(bool withDriver = true) const;

    DemoIds ids;
    Published runtime, app, driver;

private:
    NginxServer& nginx_;
};

} // namespace velaron::testing

/*
 * Downloads a release document, proves its signature, reads it and judges its dates, then lists
 * the files it names and asks for each over HTTP. Network, signature and date troubles are written
 * into the status and problem of the result, so that a caller can go on to the next address. The
 * order matters: filesNamedBy reads a body that fetchMirrorDocument has verified and parsed, and
 * probeFile measures the served file against the size and SHA-256 taken from that body.
 */
#include "mirror_probe.h"

#include "core/component.h"
#include "core/digest.h"
#include "core/errors.h"
#include "core/release/address_list.h"
#include "core/release/manifest.h"
#include "core/release/release_signature.h"
#include "core/transfer/http_client.h"

#include <charconv>

namespace {

using velaron::Json;

// Thrown out of a stream handler to end a transfer early. probeFile catches it and judges the head
// it has already copied, so it does not count as a failure.
struct StopTransfer {};

void trouble(MirrorDocument& document, const std::string& status, const std::string& problem) {
    document.status = status;
    document.problem = problem;
}

// "bytes 9-9/10" or "bytes */10": the whole length, when named.
std::optional<std::int64_t> wholeLength(const std::string& contentRange) {
    // The length is what follows the last slash: "bytes 9-9/10" gives 10. Without a slash, or with
    // "*" for an unknown length, the result is empty.
    const auto slash = contentRange.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    std::int64_t length = 0;
    const char* begin = contentRange.data() + slash + 1;
    const char* end = contentRange.data() + contentRange.size();
    while (end > begin && (end[-1] == '\r' || end[-1] == '\n' || end[-1] == ' '))
        --end;
    const auto [stop, error] = std::from_chars(begin, end, length);
    // The number must reach the end of the text, so "10x" gives no length rather than 10.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return length;
}

void changed(FileProbe& file, const std::string& what) {
    file.status = "changed";
    file.problem = what;
}

} // namespace

// An early return leaves the fields of the later steps unset. A document that fails only the date
// check at the end still comes back with its body, key and dates, so that a report can show them.
MirrorDocument fetchMirrorDocument(velaron::HttpClient& client, const std::string& address,
                                   const std::vector<velaron::MinisignPublicKey>& keys, velaron::UtcTime now,
                                   const velaron::TransferTimings& timings) {
    MirrorDocument document;
    document.address = address;
    const auto url = velaron::manifestAdresineCevir(address);
    if (!url) {
        trouble(document, "no-answer", "https değil ya da geçersiz bir adres");
        return document;
    }
    document.url = *url;
    velaron::HttpResponse response;
    try {
        response = client.get(document.url, timings.manifestRequest, velaron::kMaxManifestBodyBytes);
    } catch (const velaron::HttpTimeout&) {
        trouble(document, "no-answer", "bağlantı zaman aşımına uğradı");
        return document;
    } catch (const velaron::HttpNetworkError& e) {
        trouble(document, "no-answer", e.reason() + " (" + e.what() + ")");
        return document;
    } catch (const velaron::HttpError& e) {
        trouble(document, "no-answer", e.what());
        return document;
    }
    if (response.status != 200) {
        trouble(document, "no-answer", "sunucu " + std::to_string(response.status) + " yanıtı döndürdü");
        return document;
    }
    try {
        const auto verified = velaron::verifyMinisign(
            response.body, velaron::fetchSignature(client, document.url, timings.manifestRequest), keys);
        // The key id and the body are set together and only past the check, because signedBody()
        // tells by the key id whether the bytes are proven.
        document.keyId = velaron::keyIdText(verified.keyId);
        document.body = std::move(response.body);
    } catch (const velaron::UpdaterException& e) {
        trouble(document, "signature", e.message());
        return document;
    }
    velaron::VersionManifest manifest;
    try {
        manifest = velaron::VersionManifest::parse(document.body);
    } catch (const std::exception& e) {
        trouble(document, "unreadable", e.what());
        return document;
    }
    document.published = manifest.published;
    document.expires = manifest.expires;
    if (manifest.published)
        document.publishedTime = velaron::parseRfc3339Utc(*manifest.published);
    // Rounded down to whole days: 36 hours left give 1, and a document that expired an hour ago
    // gives -1, not 0. Without a readable expiry date daysLeft stays empty.
    if (const auto expires = manifest.expires ? velaron::parseRfc3339Utc(*manifest.expires) : std::nullopt)
        document.daysLeft = std::chrono::floor<std::chrono::days>(*expires - now).count();
    try {
        velaron::checkFreshness(manifest.published, manifest.expires, std::nullopt, now);
    } catch (const velaron::UpdaterException& e) {
        trouble(document, "expiry", e.message());
    }
    return document;
}

// Throws when a field it needs is absent or of another type, so hand it only a body that
// VersionManifest::parse has accepted.
std::vector<FileProbe> filesNamedBy(const std::string& body) {
    std::vector<FileProbe> files;
    const auto document = Json::parse(body);
    for (const auto& [os, platform] : document.at("platforms").items())
        for (const velaron::ComponentKind& kind : velaron::kComponents) {
            if (!platform.contains(kind.key))
                continue;
            const auto& entry = platform.at(kind.key);
            const std::string name = os + "." + kind.key;
            files.push_back({name, entry.at("url").get<std::string>(), entry.at("size").get<std::int64_t>(),
                             entry.at("sha256").get<std::string>(), "ok", ""});
            if (entry.contains("patches"))
                for (const auto& patch : entry.at("patches"))
                    files.push_back({name + ".patch " + patch.at("from").get<std::string>().substr(0, 12),
                                     patch.at("url").get<std::string>(), patch.at("size").get<std::int64_t>(),
                                     patch.at("sha256").get<std::string>(), "ok", ""});
        }
    return files;
}

// A file that matches keeps the status it came with, so a probe used a second time must first be
// set back to "ok".
void probeFile(velaron::HttpClient& client, FileProbe& file, bool full, const velaron::TransferTimings& timings) {
    velaron::ResponseHead head;
    velaron::Sha256 digest;
    std::int64_t received = 0;
    velaron::HttpClient::StreamHandler handler;
    handler.onHead = [&](const velaron::ResponseHead& h) {
        head = h;
        // The last byte's answer tells the size; a server that ignores the range is not read to the end.
        if (!full && h.status != 206)
            throw StopTransfer{};
        if (full && h.status != 200)
            throw StopTransfer{};
    };
    handler.onChunk = [&](const char* data, std::size_t size) {
        received += static_cast<std::int64_t>(size);
        if (full)
            digest.update(data, size);
    };
    std::vector<std::string> headers;
    if (!full && file.size > 0)
        headers.push_back("Range: bytes=" + std::to_string(file.size - 1) + "-" + std::to_string(file.size - 1));
    try {
        const auto end = client.stream(file.url, handler, timings.responseHead, timings.stallWatchdog, headers);
        // A cut transfer matters only when the whole content is wanted; for the size alone the
        // head is enough.
        if (full && end == velaron::HttpClient::StreamEnd::CutShort) {
            file.status = "no-answer";
            file.problem = "aktarım yarıda kesildi";
            return;
        }
    } catch (const StopTransfer&) {
    } catch (const velaron::HttpNetworkError& e) {
        file.status = "no-answer";
        file.problem = e.reason();
        return;
    } catch (const velaron::HttpError& e) {
        file.status = "no-answer";
        file.problem = e.what();
        return;
    }
    const std::string expected = std::to_string(file.size) + " bayt";
    if (head.status == 404 || head.status == 410) {
        file.status = "missing";
        file.problem = "sunucu " + std::to_string(head.status) + " yanıtı döndürdü";
    } else if (head.status == 416) {
        const auto length = wholeLength(head.contentRange);
        changed(file, "dosya " + (length ? std::to_string(*length) + " bayt" : "daha kısa") + ", beklenen " + expected);
    } else if (head.status == 206 && !full) {
        // An unnamed length compares unequal to every size, so it counts as a change and shows as
        // "?".
        const auto length = wholeLength(head.contentRange);
        if (length != file.size)
            changed(file,
                    "dosya " + (length ? std::to_string(*length) : std::string("?")) + " bayt, beklenen " + expected);
    } else if (head.status == 200 && !full) {
        if (head.declaredLength != file.size)
            changed(file, "dosya " + (head.declaredLength ? std::to_string(*head.declaredLength) : std::string("?")) +
                              " bayt, beklenen " + expected);
    } else if (head.status == 200) {
        // The size comes first, so that a shorter or longer file is reported by its length; the
        // hash decides only between equal sizes.
        if (received != file.size)
            changed(file, "dosya " + std::to_string(received) + " bayt, beklenen " + expected);
        else if (digest.hex() != file.sha256)
            changed(file, "SHA-256 farklı");
    } else {
        file.status = "no-answer";
        file.problem = "sunucu " + std::to_string(head.status) + " yanıtı döndürdü";
    }
}

#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace velaron {

// The asset paths of the four public intermediate certificates, in the order they are added.
const std::vector<std::string>& bundledCertificateAssets();

// Adds each bundled certificate found under `assetsRoot` (the folder that holds "assets/") to the process-wide
// trust store. A file that cannot be loaded is reported through `console` and skipped; this never throws.
void loadBundledCertificates(const std::filesystem::path& assetsRoot,
                             const std::function<void(const std::string&)>& console);

// The same, put off until prepareTrustStore (the update run's first step, on its thread) or the first TLS
// connection: reading the files and OpenSSL's first use then cost nothing before the window's first frame.
void loadBundledCertificatesLater(const std::filesystem::path& assetsRoot,
                                  std::function<void(const std::string&)> console);

// Runs the load put off by loadBundledCertificatesLater, once; returns when it is done. Never throws.
void prepareTrustStore();

// Adds every certificate of a PEM or DER file to the process-wide trust store; throws std::runtime_error with
// the reason when the file holds none.
void addTrustedCertificateFile(const std::filesystem::path& file);

// Makes `ctx` trust the platform's store (which honours SSL_CERT_FILE / SSL_CERT_DIR) plus the added
// certificates. Called for every TLS connection the program makes; they all share one store, read again only
// when those two variables change.
void applyTrustStore(SSL_CTX* ctx);

} // namespace velaron

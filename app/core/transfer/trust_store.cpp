#include "core/transfer/trust_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace velaron {

namespace {

using X509Ptr = std::shared_ptr<X509>;

std::mutex& storeMutex() {
    static std::mutex m;
    return m;
}

std::vector<X509Ptr>& addedCertificates() {
    static std::vector<X509Ptr> certificates;
    return certificates;
}

// The store every connection shares, built on first use. Reading the platform's bundle costs tens of
// milliseconds, so it is read again only when SSL_CERT_FILE or SSL_CERT_DIR names another place.
struct SharedStore {
    X509_STORE* store = nullptr;
    std::string certFile;
    std::string certDir;
};

SharedStore& sharedStore() {
    static SharedStore shared;
    return shared;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Called with storeMutex held.
X509_STORE* currentStore() {
    SharedStore& shared = sharedStore();
    std::string file = environment("SSL_CERT_FILE");
    std::string dir = environment("SSL_CERT_DIR");
    if (shared.store && shared.certFile == file && shared.certDir == dir)
        return shared.store;
    X509_STORE* fresh = X509_STORE_new();
    if (!fresh)
        return nullptr;
    X509_STORE_set_default_paths(fresh);
    for (const auto& cert : addedCertificates())
        X509_STORE_add_cert(fresh, cert.get()); // duplicates are harmless
    ERR_clear_error();
    // Contexts made earlier hold their own reference.
    X509_STORE_free(shared.store);
    shared = {fresh, std::move(file), std::move(dir)};
    return fresh;
}

std::string openSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "sertifika bulunamadı";
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

std::vector<X509Ptr> parseCertificates(const std::string& bytes) {
    std::vector<X509Ptr> out;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())),
                                                  &BIO_free);
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        out.emplace_back(cert, &X509_free);
    ERR_clear_error(); // the loop always ends on a "no start line" error
    if (out.empty()) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        if (X509* cert = d2i_X509(nullptr, &p, static_cast<long>(bytes.size())))
            out.emplace_back(cert, &X509_free);
    }
    return out;
}

} // namespace

const std::vector<std::string>& bundledCertificateAssets() {
    static const std::vector<std::string> assets = {
        "assets/trusted-certs/lets-encrypt-r3.pem",
        "assets/trusted-certs/SectigoRSADomainValidationSecureServerCA.crt",
        "assets/trusted-certs/SectigoRSAExtendedValidationSecureServerCA.crt",
        "assets/trusted-certs/SectigoRSAOrganizationValidationSecureServerCA.crt",
    };
    return assets;
}

void addTrustedCertificateFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("dosya okunamadı: " + file.string());
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto certificates = parseCertificates(bytes);
    if (certificates.empty())
        throw std::runtime_error(openSslError());
    std::lock_guard lock(storeMutex());
    for (auto& c : certificates) {
        if (X509_STORE* store = sharedStore().store)
            X509_STORE_add_cert(store, c.get());
        addedCertificates().push_back(std::move(c));
    }
    ERR_clear_error();
}

void loadBundledCertificates(const std::filesystem::path& assetsRoot,
                             const std::function<void(const std::string&)>& console) {
    for (const auto& asset : bundledCertificateAssets()) {
        try {
            addTrustedCertificateFile(assetsRoot / asset);
        } catch (const std::exception& e) {
            console("Sertifika yüklenemedi, atlanıyor: " + asset + " (" + e.what() + ")");
        }
    }
}

namespace {

// The load put off until the run starts; held while it runs, so a connection made meanwhile waits for it.
std::mutex& deferredLoadMutex() {
    static std::mutex m;
    return m;
}

std::function<void()>& deferredLoad() {
    static std::function<void()> load;
    return load;
}

} // namespace

void prepareTrustStore() {
    std::lock_guard lock(deferredLoadMutex());
    if (auto load = std::exchange(deferredLoad(), nullptr))
        load();
}

void loadBundledCertificatesLater(const std::filesystem::path& assetsRoot,
                                  std::function<void(const std::string&)> console) {
    std::lock_guard lock(deferredLoadMutex());
    deferredLoad() = [assetsRoot, console = std::move(console)] { loadBundledCertificates(assetsRoot, console); };
}

void applyTrustStore(SSL_CTX* ctx) {
    prepareTrustStore();
    std::lock_guard lock(storeMutex());
    if (X509_STORE* store = currentStore())
        SSL_CTX_set1_cert_store(ctx, store);
}

} // namespace velaron

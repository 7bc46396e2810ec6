/*
 * Checks how certificates added at run time join what the HTTPS client trusts, and that a closed
 * client refuses requests. The bundled loader takes the folder that contains assets/trusted-certs
 * and hands its complaints to a callback, whose collected lines the tests compare. Added trust
 * belongs to the whole process and reaches clients made afterwards, so the order of adding a
 * certificate and making a client matters.
 */
#include "core/transfer/http_client.h"
#include "core/transfer/trust_store.h"
#include "support/https_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

TEST(TrustStore, BundledCertificatesLoadSilently) {
    std::vector<std::string> console;
    loadBundledCertificates(std::filesystem::path(VELARON_SOURCE_DIR) / "app",
                            [&](const std::string& line) { console.push_back(line); });
    EXPECT_TRUE(console.empty()) << console.front();
}

TEST(TrustStore, UnloadableFilesAreReportedAndSkipped) {
    TempDir assets;
    // One file that is no certificate, one good one copied below, and the others left out, so both
    // kinds of failure occur beside a file that loads.
    writeFile(assets / "assets/trusted-certs/SectigoRSADomainValidationSecureServerCA.crt", "not a certificate");
    std::filesystem::copy_file(std::filesystem::path(VELARON_SOURCE_DIR) /
                                   "app/assets/trusted-certs/lets-encrypt-r3.pem",
                               assets / "assets/trusted-certs/lets-encrypt-r3.pem");
    std::vector<std::string> console;
    loadBundledCertificates(assets.path(), [&](const std::string& line) { console.push_back(line); });

    // The broken file and the two absent ones give a line each, in this order, and the copied one
    // gives none. The assertion stops the test before a missing line is indexed.
    ASSERT_EQ(console.size(), 3u);
    const std::string prefix = "Sertifika yüklenemedi, atlanıyor: ";
    // rfind with position 0 tests for a beginning, which leaves the reason in the brackets open.
    EXPECT_EQ(console[0].rfind(prefix + "assets/trusted-certs/SectigoRSADomainValidationSecureServerCA.crt (", 0), 0u)
        << console[0];
    EXPECT_EQ(console[1],
              prefix + "assets/trusted-certs/SectigoRSAExtendedValidationSecureServerCA.crt (dosya okunamadı: " +
                  (assets / "assets/trusted-certs/SectigoRSAExtendedValidationSecureServerCA.crt").string() + ")");
    EXPECT_EQ(console[2].rfind(prefix + "assets/trusted-certs/SectigoRSAOrganizationValidationSecureServerCA.crt (", 0),
              0u);
}

// An added certificate is trusted next to the platform store (SSL_CERT_FILE), by every client made later. The
// store lives as long as the process, so each repetition adds a CA of its own.
TEST(TrustStore, AddedCertificateIsTrustedBesideThePlatformStore) {
    LocalPki::shared().trust();
    HttpsServer trusted;
    trusted.server().Get("/",
                         [](const httplib::Request&, httplib::Response& res) { res.set_content("a", "text/plain"); });
    trusted.start();
    const LocalPki newcomer = LocalPki::fresh("Newcomer Test CA");
    HttpsServer other(newcomer);
    other.server().Get("/",
                       [](const httplib::Request&, httplib::Response& res) { res.set_content("b", "text/plain"); });
    other.start();

    {
        HttpClient client;
        EXPECT_EQ(client.get(trusted.url("/"), 5000ms).body, "a");
        // Shows that the newcomer's CA is not trusted beforehand; without this, the success after
        // adding it would prove nothing.
        EXPECT_THROW(client.get(other.url("/"), 5000ms), HttpError);
    }
    addTrustedCertificateFile(newcomer.caFile());
    // A new client, because the addition is promised to clients made later.
    HttpClient client;
    EXPECT_EQ(client.get(other.url("/"), 5000ms).body, "b");
    EXPECT_EQ(client.get(trusted.url("/"), 5000ms).body, "a");
}

TEST(HttpClient, ClosedClientRefusesRequests) {
    HttpClient client;
    client.close();
    EXPECT_THROW(client.get("https://127.0.0.1:1/", 1000ms), HttpError);
}

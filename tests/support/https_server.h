#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace velaron::testing {

// A certificate authority made for this test process and a server certificate for 127.0.0.1, made once
// with scripts/make-local-ca. trust() points SSL_CERT_FILE at the CA so the client trusts it.
struct LocalPki {
    std::filesystem::path dir;
    std::filesystem::path caFile() const { return dir / "ca.pem"; }
    std::filesystem::path certFile() const { return dir / "server.pem"; }
    std::filesystem::path keyFile() const { return dir / "server.key"; }
    void trust() const;

    static const LocalPki& shared();                // the CA that tests trust
    static const LocalPki& stranger();              // another CA that nobody trusts
    static LocalPki fresh(const std::string& name); // a new CA on every call, trusted by nothing yet
};

// An in-process HTTPS server on 127.0.0.1 and a free port, scripted per test through server().
class HttpsServer {
public:
    explicit HttpsServer(const LocalPki& pki = LocalPki::shared());
    ~HttpsServer();
    httplib::Server& server() { return *server_; }
    void start(); // after the routes are set
    int port() const { return port_; }
    std::string url(const std::string& path) const;

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

// A plain-http server, only to be the target of a refused redirect.
class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    httplib::Server& server() { return server_; }
    void start();
    std::string url(const std::string& path) const;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

} // namespace velaron::testing

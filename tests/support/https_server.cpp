/*
 * Makes throwaway certificates with a script and runs in-process HTTPS and HTTP servers on
 * 127.0.0.1. Each server binds its port in the constructor, so url() can be used before start(),
 * which serves on a thread and waits until the server reports that it is running. Routes are set
 * in between through server(); the destructor stops the server and joins the thread.
 */
#include "support/https_server.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace velaron::testing {

namespace {

LocalPki makePki(const std::string& name) {
    LocalPki pki;
    // mkdtemp writes the chosen name over the six X's, so it needs a writable string; afterwards
    // pattern names the new folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "velaron-pki-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    pki.dir = pattern;
    const std::string command = std::string("'") + VELARON_SOURCE_DIR + "/scripts/make-local-ca' '" + pattern + "' '" +
                                name + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("make-local-ca failed");
    return pki;
}

void waitUntilRunning(const httplib::Server& server) {
    // 500 waits of 10 ms give the server about 5 seconds to come up.
    for (int i = 0; i < 500 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!server.is_running())
        throw std::runtime_error("test server did not start");
}

} // namespace

void LocalPki::trust() const {
    // This changes the environment of the whole process, replacing an earlier value, and children
    // that inherit it see the same CA.
    setenv("SSL_CERT_FILE", caFile().c_str(), 1);
}

const LocalPki& LocalPki::shared() {
    static const LocalPki pki = makePki("Velaron Test CA");
    return pki;
}

const LocalPki& LocalPki::stranger() {
    static const LocalPki pki = makePki("Untrusted Test CA");
    return pki;
}

LocalPki LocalPki::fresh(const std::string& name) {
    return makePki(name);
}

HttpsServer::HttpsServer(const LocalPki& pki)
    : server_(std::make_unique<httplib::SSLServer>(pki.certFile().c_str(), pki.keyFile().c_str())) {
    if (!server_->is_valid())
        throw std::runtime_error("test server certificate not usable");
    port_ = server_->bind_to_any_port("127.0.0.1");
}

void HttpsServer::start() {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    waitUntilRunning(*server_);
}

HttpsServer::~HttpsServer() {
    server_->stop();
    // The thread is joinable only after start(); destroying it unjoined would terminate the
    // process.
    if (thread_.joinable())
        thread_.join();
}

std::string HttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

HttpServer::HttpServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
}

void HttpServer::start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    waitUntilRunning(server_);
}

HttpServer::~HttpServer() {
    server_.stop();
    if (thread_.joinable())
        thread_.join();
}

std::string HttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

} // namespace velaron::testing

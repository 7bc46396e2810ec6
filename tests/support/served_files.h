#pragma once

#include "support/https_server.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace velaron::testing {

// An in-process HTTPS server that hands out in-memory files as /files/<name>, 404 for any other name, and
// counts the requests it answered.
class ServedFiles {
public:
    explicit ServedFiles(std::string contentType = "application/octet-stream") : contentType_(std::move(contentType)) {
        server_.server().Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            std::lock_guard lock(mutex_);
            const auto found = files_.find(req.matches[1]);
            if (found == files_.end())
                res.status = 404;
            else
                res.set_content(found->second, contentType_);
        });
        server_.start();
    }

    void serve(const std::string& name, const std::string& data) {
        std::lock_guard lock(mutex_);
        files_[name] = data;
    }
    std::string url(const std::string& name) const { return server_.url("/files/" + name); }
    HttpsServer& server() { return server_; }

    std::atomic<int> requests{0};

private:
    std::string contentType_;
    HttpsServer server_;
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
};

} // namespace velaron::testing

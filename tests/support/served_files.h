#pragma once

#include "support/https_server.h"

#include <algorithm>
#include <atomic>
#include <functional>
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
            if (found == files_.end()) {
                res.status = 404;
                return;
            }
            // A strong validator, so that a broken transfer may be resumed.
            res.set_header("ETag", "\"" + std::to_string(std::hash<std::string>{}(found->second)) + "\"");
            const auto cut = cuts_.find(found->first);
            if (cut == cuts_.end()) {
                res.set_content(found->second, contentType_);
                return;
            }
            const std::string data = found->second;
            const std::size_t keep = cut->second;
            cuts_.erase(cut);
            const_cast<httplib::Request&>(req).ranges.clear();
            res.set_content_provider(data.size(), contentType_,
                                     [data, keep](size_t offset, size_t length, httplib::DataSink& sink) {
                                         if (offset >= keep)
                                             return false; // hang up
                                         sink.write(data.data() + offset, std::min(length, keep - offset));
                                         return true;
                                     });
        });
        server_.start();
    }

    void serve(const std::string& name, const std::string& data) {
        std::lock_guard lock(mutex_);
        files_[name] = data;
    }
    // The next answer for `name` hangs up after `bytes` body bytes; later ones are whole again.
    void cutNextAnswer(const std::string& name, std::size_t bytes) {
        std::lock_guard lock(mutex_);
        cuts_[name] = bytes;
    }
    std::string url(const std::string& name) const { return server_.url("/files/" + name); }
    HttpsServer& server() { return server_; }

    std::atomic<int> requests{0};

private:
    std::string contentType_;
    HttpsServer server_;
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::map<std::string, std::size_t> cuts_;
};

} // namespace velaron::testing

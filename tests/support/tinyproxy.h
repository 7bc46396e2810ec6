#pragma once

#include "support/test_support.h"

#include <string>
#include <vector>

#include <sys/types.h>

namespace velaron::testing {

// The real tinyproxy on 127.0.0.1 with a configuration of its own: tunnels only to `connectPorts`, optionally
// asks for a user name and password, and logs every request to a file of its own. Stopped by its pid.
class Tinyproxy {
public:
    explicit Tinyproxy(const std::vector<int>& connectPorts, const std::string& user = "",
                       const std::string& password = "");
    ~Tinyproxy();
    Tinyproxy(const Tinyproxy&) = delete;
    Tinyproxy& operator=(const Tinyproxy&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // "127.0.0.1:<port>" of every CONNECT in its log, in order.
    std::vector<std::string> connects() const;

private:
    TempDir dir_;
    int port_;
    pid_t pid_ = 0;
};

} // namespace velaron::testing

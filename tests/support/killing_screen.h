#pragma once
// Ending a run with SIGKILL at a chosen moment, in a child process, as a power cut or a kill -9 would.
#include "core/run/screen.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace velaron::testing {

// A window that ends its process with SIGKILL when a status begins with `prefix`; an empty prefix kills at the
// first file progress past 20 % instead.
class KillingScreen final : public Screen {
public:
    explicit KillingScreen(std::string prefix) : prefix_(std::move(prefix)) {}
    void setProgress(double) override {}
    void runGlitch(const std::string& text) override {
        if (!prefix_.empty() && text.starts_with(prefix_))
            ::raise(SIGKILL);
    }
    void setFileProgress(double p) override {
        if (prefix_.empty() && p > 0.2)
            ::raise(SIGKILL);
    }
    void setLogPath(const std::string&) override {}
    void showErrorDialog(const std::string&) override {}
    void exitProcess(int code) override { ::_exit(code); }

private:
    std::string prefix_;
};

// `body` in a child process of its own, which must end by SIGKILL.
inline void killedChild(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        ::_exit(0); // reaching this is the failure the parent reports
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended with status " << status;
}

} // namespace velaron::testing

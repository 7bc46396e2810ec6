#pragma once

#include "core/run/screen.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace velaron {

class HomeScreen;

// The run's view of the window: every call from the worker thread is posted to the screen's thread. Once the
// screen has been taken down (detach), every call does nothing and showErrorDialog returns at once.
class QtScreen final : public Screen {
public:
    explicit QtScreen(HomeScreen& home);

    // Called by the screen, on its own thread, before it goes away.
    void detach();

    void setProgress(double progress) override;
    void runGlitch(const std::string& text) override;
    void setFileProgress(double progress) override;
    void setFileBytes(std::int64_t received, std::int64_t total) override;
    void setLogPath(const std::string& path) override;
    // Blocks the calling thread until the dialog has gone or the screen has been taken down, whichever comes
    // first, so the run can go on to release what it holds.
    void showErrorDialog(const std::string& text) override;
    void exitProcess(int code) override;

private:
    template <class Call>
    bool post(Call call);

    // A download reports every chunk; the screen only needs the newest value, so at most one update waits
    // in the queue and it shows whatever is newest when it runs.
    struct LatestFileProgress {
        std::atomic<double> value{0.0};
        std::atomic<bool> queued{false};
    };
    // The same for the bytes, which are read as a pair.
    struct LatestFileBytes {
        std::mutex mutex;
        std::int64_t received = 0;
        std::int64_t total = 0;
        bool queued = false;
    };

    // Shared with the dialog guards, which may outlive this adapter inside a dropped post.
    struct Sync {
        std::mutex mutex;                // held while posting, so the screen cannot go away under a post
        std::condition_variable changed; // a dialog has gone, or the screen
    };
    std::shared_ptr<Sync> sync_ = std::make_shared<Sync>();
    HomeScreen* home_;
    std::shared_ptr<LatestFileProgress> fileProgress_ = std::make_shared<LatestFileProgress>();
    std::shared_ptr<LatestFileBytes> fileBytes_ = std::make_shared<LatestFileBytes>();
};

} // namespace velaron

#include "core/transfer/libproxy_resolver.h"

#include <proxy.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace velaron {

struct LibproxyResolver::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool stopping = false;
    bool working = false; // libproxy is answering a question
    std::optional<std::string> question;
    std::uint64_t asked = 0;    // number of the last question
    std::uint64_t answered = 0; // number of the question `answer` belongs to
    std::vector<std::string> answer;
};

namespace {

std::vector<std::string> answerOf(pxProxyFactory* factory, const std::string& url) {
    std::vector<std::string> out;
    if (factory == nullptr)
        return out;
    char** proxies = px_proxy_factory_get_proxies(factory, url.c_str());
    if (proxies == nullptr)
        return out;
    for (char** proxy = proxies; *proxy != nullptr; ++proxy)
        out.emplace_back(*proxy);
    px_proxy_factory_free_proxies(proxies);
    return out;
}

} // namespace

// The thread that owns the factory: made here, so that loading libproxy's plug-ins counts against the first
// question's limit on this thread and not on the caller's.
void LibproxyResolver::answerQuestions(std::shared_ptr<State> state) {
    pxProxyFactory* factory = px_proxy_factory_new();
    std::unique_lock lock(state->mutex);
    while (true) {
        state->changed.wait(lock, [&] { return state->stopping || state->question; });
        if (state->stopping)
            break;
        const std::string url = *state->question;
        state->question.reset();
        const std::uint64_t number = state->asked;
        state->working = true;
        lock.unlock();
        std::vector<std::string> answer = answerOf(factory, url);
        lock.lock();
        state->working = false;
        state->answer = std::move(answer);
        state->answered = number;
        state->changed.notify_all();
    }
    // The factory is never freed: freeing it unloads the PAC runner's JavaScript engine, whose per-thread data
    // this thread (and the engine's own threads) still hold, and their ends would call into unloaded code.
    static_cast<void>(factory);
}

LibproxyResolver::LibproxyResolver(std::chrono::milliseconds limit)
    : state_(std::make_shared<State>()), limit_(limit) {}

LibproxyResolver::~LibproxyResolver() {
    // The thread is not joined: it may be inside libproxy for as long as a PAC server holds it. It ends after
    // that question and frees what it holds.
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
}

std::optional<std::vector<std::string>> LibproxyResolver::proxiesFor(const std::string& url) {
    std::unique_lock lock(state_->mutex);
    if (state_->working || state_->question)
        return std::nullopt; // an earlier question ran out and libproxy still works on it
    if (!state_->started) {
        std::thread(answerQuestions, state_).detach();
        state_->started = true;
    }
    state_->question = url;
    const std::uint64_t number = ++state_->asked;
    state_->changed.notify_all();
    // Polled rather than a timed wait: that takes an absolute time, which a clock moved under the program
    // (libfaketime) puts out of reach.
    const auto started = std::chrono::steady_clock::now();
    while (state_->answered != number) {
        if (std::chrono::steady_clock::now() - started >= limit_)
            return std::nullopt;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.lock();
    }
    return state_->answer;
}

} // namespace velaron

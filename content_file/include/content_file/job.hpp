// One piece of work on a thread of its own, owned by whoever holds the Job: the work gets a stop
// token, its result is kept for the owner to take once, and `wake` is called on the worker, with
// no lock held, once the result is there. Dropping the Job asks the work to stop and waits for
// it. Where no thread can be started the work is done in the constructor.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

namespace content_file {

template <class Result> class Job {
  public:
    Job(std::function<Result(std::stop_token)> work, std::function<void()> wake)
        : work_(std::move(work)), wake_(std::move(wake)) {
        try {
            thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
        } catch (const std::system_error&) {
            run({}); // no thread to spare: done here
        }
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() {
        thread_.request_stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // The result once the work is done, handed out once; nothing before.
    std::optional<Result> take_result() {
        std::lock_guard lock(mutex_);
        return std::exchange(result_, std::nullopt);
    }

  private:
    void run(std::stop_token stop) {
        Result result = work_(std::move(stop));
        {
            std::lock_guard lock(mutex_);
            result_ = std::move(result);
        }
        if (wake_) {
            wake_();
        }
    }

    const std::function<Result(std::stop_token)> work_;
    const std::function<void()> wake_;
    std::mutex mutex_;
    std::optional<Result> result_;
    std::jthread thread_; // last: started once everything it uses exists
};

} // namespace content_file

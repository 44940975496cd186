// One reader thread and a one-place mailbox each way: requests overwrite, answers are kept only
// for the newest request.
#include "app/detail_reader.hpp"

#include "threadname/threadname.hpp"

#include <system_error>

namespace app {

DetailReader::DetailReader(Read read, std::function<void()> wake)
    : read_(std::move(read)), wake_(std::move(wake)) {}

DetailReader::~DetailReader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        newest_ = 0;
    }
    wanted_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void DetailReader::request(std::uint64_t ticket, std::filesystem::path container) {
    std::unique_lock lock(mutex_);
    newest_ = ticket;
    answer_.reset();
    next_.emplace(ticket, container);
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { serve(); });
        } catch (const std::system_error&) {
            // No thread to spare: read here, as the window did before it had a reader.
            next_.reset();
            lock.unlock();
            ContainerRead read = read_(container);
            lock.lock();
            answer_ = Answer{ticket, std::move(read)};
            return;
        }
    }
    lock.unlock();
    wanted_.notify_one();
}

void DetailReader::cancel() {
    std::lock_guard lock(mutex_);
    newest_ = 0;
    next_.reset();
    answer_.reset();
}

std::optional<DetailReader::Answer> DetailReader::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(answer_, std::nullopt);
}

void DetailReader::serve() {
    threadname::name_current_thread("quirebox-query detail");
    std::unique_lock lock(mutex_);
    for (;;) {
        wanted_.wait(lock, [this] { return stopping_ || next_.has_value(); });
        if (stopping_) {
            return;
        }
        auto [ticket, path] = std::move(*next_);
        next_.reset();
        lock.unlock();
        ContainerRead read = read_(path);
        lock.lock();
        if (ticket != newest_) {
            continue; // superseded or cancelled while it was read
        }
        answer_ = Answer{ticket, std::move(read)};
        lock.unlock();
        if (wake_) {
            wake_();
        }
        lock.lock();
    }
}

} // namespace app

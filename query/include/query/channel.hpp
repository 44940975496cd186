// An unbounded channel between threads: any number of senders, one receiver. Sending never
// blocks; it fails once the receiver is gone, which is how a worker learns that nobody wants its
// results any more. Receiving never blocks either.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace query {

namespace channel_detail {

template <typename T> struct Shared {
    std::mutex mutex;
    std::deque<T> queue;
    std::size_t senders = 1;
    std::atomic<bool> receiver_alive{true};
};

} // namespace channel_detail

template <typename T> class Sender {
  public:
    explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared)
        : shared_(std::move(shared)) {}
    Sender(const Sender& other) : shared_(other.shared_) {
        if (shared_) {
            std::lock_guard lock(shared_->mutex);
            ++shared_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender& other) {
        Sender copy(other);
        std::swap(shared_, copy.shared_);
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        Sender gone(std::move(*this));
        shared_ = std::move(other.shared_);
        return *this;
    }
    ~Sender() {
        if (shared_) {
            std::lock_guard lock(shared_->mutex);
            --shared_->senders;
        }
    }

    // False (and the value is dropped) when the receiver is gone.
    bool send(T value) {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->receiver_alive.load(std::memory_order_relaxed)) {
            return false;
        }
        shared_->queue.push_back(std::move(value));
        return true;
    }

    // Cheap enough to ask before every unit of work.
    bool receiver_alive() const { return shared_->receiver_alive.load(std::memory_order_acquire); }

  private:
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

// What a receive without waiting found.
struct Empty {};
struct Closed {}; // every sender is gone and nothing is left

template <typename T> class Receiver {
  public:
    explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared)
        : shared_(std::move(shared)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        Receiver gone(std::move(*this));
        shared_ = std::move(other.shared_);
        return *this;
    }
    // Dropping the receiver tells every sender, and frees what is still queued at once rather
    // than when the last sender lets go.
    ~Receiver() {
        if (!shared_) {
            return;
        }
        std::deque<T> left;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->receiver_alive.store(false, std::memory_order_release);
            left.swap(shared_->queue);
        }
    }

    std::variant<T, Empty, Closed> try_receive() {
        std::variant<T, Empty, Closed> result{std::in_place_index<1>};
        std::lock_guard lock(shared_->mutex);
        if (!shared_->queue.empty()) {
            result.template emplace<0>(std::move(shared_->queue.front()));
            shared_->queue.pop_front();
        } else if (shared_->senders == 0) {
            result.template emplace<2>();
        }
        return result;
    }

  private:
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <typename T> std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto shared = std::make_shared<channel_detail::Shared<T>>();
    return {Sender<T>(shared), Receiver<T>(shared)};
}

} // namespace query

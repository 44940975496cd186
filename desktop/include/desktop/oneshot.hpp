// A one-shot channel: one value from one thread to another, taken without waiting. The
// receiver can tell "no answer yet" from "the sender went away without answering".
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace desktop {

namespace oneshot_detail {
template <class T> struct OneShotState {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
};
} // namespace oneshot_detail

template <class T> class OneShotSender {
  public:
    explicit OneShotSender(std::shared_ptr<oneshot_detail::OneShotState<T>> state)
        : state_(std::move(state)) {}
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&&) = delete;
    ~OneShotSender() {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            state_->sender_gone = true;
        }
    }

    // False when the receiver has gone; the value is then dropped.
    bool send(T value) {
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_gone || state_->value) {
            return false;
        }
        state_->value = std::move(value);
        return true;
    }

  private:
    std::shared_ptr<oneshot_detail::OneShotState<T>> state_;
};

template <class T> class OneShotReceiver {
  public:
    explicit OneShotReceiver(std::shared_ptr<oneshot_detail::OneShotState<T>> state)
        : state_(std::move(state)) {}
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
    ~OneShotReceiver() {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
        }
    }

    enum class Status { Pending, Ready, Closed };

    // Ready: `out` holds the value. Closed: the sender ended without sending.
    Status try_receive(std::optional<T>& out) {
        std::lock_guard lock(state_->mutex);
        if (state_->value) {
            out = std::move(state_->value);
            state_->value.reset();
            state_->sender_gone = true; // one value only
            return Status::Ready;
        }
        return state_->sender_gone ? Status::Closed : Status::Pending;
    }

  private:
    std::shared_ptr<oneshot_detail::OneShotState<T>> state_;
};

template <class T> std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
    auto state = std::make_shared<oneshot_detail::OneShotState<T>>();
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

} // namespace desktop

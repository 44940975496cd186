// The part of the window shell that other threads may touch: repaint requests and the theme
// preference. Everything else of the GUI belongs to the GUI thread alone.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace gui {

enum class ThemePreference { Dark, Light, FollowSystem };

// Shared by the window loop and any number of threads through a `GuiHandle`.
class GuiContext {
  public:
    // `wake` is called from any thread to make the loop draw a frame soon (for SDL: push an event).
    explicit GuiContext(std::function<void()> wake = {}) : wake_(std::move(wake)) {}

    void request_repaint() {
        repaints_.fetch_add(1, std::memory_order_relaxed);
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            wake = wake_;
        }
        if (wake) {
            wake();
        }
    }

    // How many repaints were requested so far (lets tests see a request without a window).
    unsigned long repaint_requests() const { return repaints_.load(std::memory_order_relaxed); }

    void set_theme_preference(ThemePreference theme) {
        std::lock_guard lock(mutex_);
        theme_ = theme;
    }
    ThemePreference theme_preference() const {
        std::lock_guard lock(mutex_);
        return theme_;
    }

    void set_wake(std::function<void()> wake) {
        std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
    }

  private:
    mutable std::mutex mutex_;
    std::function<void()> wake_;
    ThemePreference theme_ = ThemePreference::FollowSystem;
    std::atomic<unsigned long> repaints_{0};
};

// A clonable handle to the shared context, safe to move into other threads.
using GuiHandle = std::shared_ptr<GuiContext>;

} // namespace gui

// Stand-ins for the window's file access that hold a worker where a test wants to look: a
// container reader that waits at a gate, and an extraction that stops after its first chunk
// until it is cancelled.
#pragma once

#include "app/state.hpp"

#include "qbox/container.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace app_test {

// Records every container asked for; each read waits until the gate is opened (10 s at most,
// so a failing test cannot hang on it).
class GatedReader {
  public:
    app::DetailReader::Read read() {
        return [this](const std::filesystem::path& container) {
            {
                std::unique_lock lock(mutex_);
                asked_.push_back(container);
                changed_.notify_all();
                changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
            }
            return app::read_container_detail(container);
        };
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Whether `count` reads have begun within 10 s.
    bool wait_for_asks(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return asked_.size() >= count; });
    }
    std::vector<std::filesystem::path> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::filesystem::path> asked_;
    bool open_ = false;
};

// The real extraction, held once its first chunk is written until the open action is stopped.
inline content_file::Extractor held_extractor() {
    return [](const std::filesystem::path& container, const qbox::HeldFolder& directory,
              const qbox::ExtractProgress& progress) {
        return qbox::extract_content_file(
            container, directory, [&](std::uint64_t written, std::uint64_t size) {
                if (!progress(written, size)) {
                    return false;
                }
                if (written == 0) {
                    return true;
                }
                while (progress(written, size)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                return false;
            });
    };
}

// The threads of this process now.
inline std::size_t thread_count() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

} // namespace app_test

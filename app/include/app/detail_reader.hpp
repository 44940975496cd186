// The detail pane's reader: selected rows' containers are read on the thread
// "quirebox-query detail", so the window keeps drawing while a slow disk or share answers.
#pragma once

#include "app/container_detail.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace app {

// Reads one container at a time, and only the newest request: one made while another is read
// replaces any not yet begun, and the answer to a request no longer the newest is dropped. So a
// selection moved quickly over many rows reads the row it started on, if that read had begun,
// and the row it ends on, never a queue of the ones between.
class DetailReader {
  public:
    using Read = std::function<ContainerRead(const std::filesystem::path& container)>;

    struct Answer {
        std::uint64_t ticket = 0;
        ContainerRead read;
    };

    // `read` runs on the reader's thread, started with the first request; `wake` is called
    // there, with no lock held, when an answer is ready.
    DetailReader(Read read, std::function<void()> wake);
    DetailReader(const DetailReader&) = delete;
    DetailReader& operator=(const DetailReader&) = delete;
    // Waits for a read under way to end (an open file cannot be interrupted) and the thread.
    ~DetailReader();

    // Asks for `container`; the answer carries `ticket`.
    void request(std::uint64_t ticket, std::filesystem::path container);
    // No answer is wanted any more.
    void cancel();
    // The answer to the newest request, once it has been read; handed out once.
    std::optional<Answer> take();

  private:
    void serve();

    const Read read_;
    const std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable wanted_;
    std::optional<std::pair<std::uint64_t, std::filesystem::path>> next_;
    std::uint64_t newest_ = 0; // the ticket an answer must carry to be kept; 0: none wanted
    std::optional<Answer> answer_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace app

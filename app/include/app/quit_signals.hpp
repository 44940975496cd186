// The signals that end a terminal's or a session's programs close the window as its close
// button does, so that what closing cleans up (above all the private folder of content files)
// is cleaned up then too.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace app {

// Watches SIGHUP, SIGINT, SIGQUIT and SIGTERM on the thread "quirebox-query signals".
class QuitSignals {
  public:
    // Blocks those of the four whose action is the default one in the calling thread, and so in
    // every thread started from it later, and receives them on its own thread; one that is
    // ignored (as nohup ignores SIGHUP) stays ignored. Call before any other thread exists, or
    // a thread that does not block them may still take one with its default action.
    QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;
    // Stops and joins the watcher and gives the calling thread its signal mask back.
    ~QuitSignals();

    // `quit` is called on the watcher, with no lock held, when one of the signals arrives; at
    // once, on the calling thread, if one already has.
    void on_quit(std::function<void()> quit);
    bool received() const { return received_.load(); }

  private:
    void watch();

    sigset_t watched_{};
    sigset_t old_mask_{};
    int signals_ = -1; // signalfd
    int stop_ = -1;    // eventfd
    std::atomic<bool> received_{false};
    std::mutex mutex_;
    std::function<void()> quit_;
    std::thread thread_; // last: started once everything it uses exists
};

} // namespace app

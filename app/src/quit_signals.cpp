// A signal handler may do next to nothing safely, and SDL's own one (for SIGINT and SIGTERM
// only) merely notes the signal for its next look at the event queue, which only the thread that
// takes the signal wakes. So the four signals are blocked everywhere and read from a signalfd by
// one thread, which may then do what any thread may: ask the window to close.
#include "app/quit_signals.hpp"

#include "threadname/threadname.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace app {

namespace {

constexpr int QUIT_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

} // namespace

QuitSignals::QuitSignals() {
    sigemptyset(&watched_);
    for (int signal : QUIT_SIGNALS) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
            action.sa_handler == SIG_DFL) {
            sigaddset(&watched_, signal);
        }
    }
    pthread_sigmask(SIG_BLOCK, &watched_, &old_mask_);
    signals_ = ::signalfd(-1, &watched_, SFD_CLOEXEC);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (signals_ >= 0 && stop_ >= 0) {
        thread_ = std::thread([this] { watch(); });
    } else {
        // Nobody would read them: blocked, they would not even end the program.
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }
}

QuitSignals::~QuitSignals() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(stop_, &one, sizeof one);
        thread_.join();
    }
    for (int fd : {signals_, stop_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

void QuitSignals::on_quit(std::function<void()> quit) {
    bool already = false;
    {
        std::lock_guard lock(mutex_);
        quit_ = quit;
        already = received_.load();
    }
    if (already && quit) {
        quit();
    }
}

void QuitSignals::watch() {
    threadname::name_current_thread("quirebox-query signals");
    pollfd fds[2] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (true) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        signalfd_siginfo info{};
        if (::read(signals_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
            continue;
        }
        std::function<void()> quit;
        {
            std::lock_guard lock(mutex_);
            received_ = true;
            quit = quit_;
        }
        if (quit) {
            quit();
        }
    }
}

} // namespace app

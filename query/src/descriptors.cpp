// The descriptor limit and the waits for a descriptor.
#include "query/descriptors.hpp"

#include <dirent.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace query {

namespace {

// The descriptors given back so far, and the waits for the next. Every container read gives one
// back, from every reader: without a wait the count alone changes, and the lock is not taken.
struct GivenBack {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<unsigned long> count{0};
    std::atomic<unsigned> waiting{0};
};

GivenBack& given_back() {
    static GivenBack shared;
    return shared;
}

// A wait is short, since descriptors may also come back from outside the scan (another part of
// the program), which does not say so; it ends at once when the scan gives one back. After
// IDLE_WAITS in a row without one given back, the open fails as it would have (5 s).
constexpr std::chrono::milliseconds WAIT{20};
constexpr unsigned IDLE_WAITS = 250;

} // namespace

bool raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    if (limit.rlim_cur == limit.rlim_max) {
        return true;
    }
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

std::size_t descriptor_room() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return static_cast<std::size_t>(-1);
    }
    std::size_t open = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            open += entry->d_name[0] != '.';
        }
        ::closedir(dir);
        --open; // the listing's own
    } else {
        open = 3; // no /proc: the standard streams at least
    }
    const auto most = static_cast<std::size_t>(limit.rlim_cur);
    return most > open ? most - open : 0;
}

bool DescriptorWait::again(std::error_code error) {
    if (error != std::errc::too_many_files_open &&
        error != std::errc::too_many_files_open_in_system) {
        return false;
    }
    GivenBack& shared = given_back();
    std::unique_lock lock(shared.mutex);
    if (!started_) {
        started_ = true;
        seen_ = shared.count.load();
    }
    ++shared.waiting;
    const bool woken =
        shared.changed.wait_for(lock, WAIT, [&] { return shared.count.load() != seen_; });
    --shared.waiting;
    if (woken) {
        seen_ = shared.count.load();
        idle_ = 0;
        return true;
    }
    return ++idle_ < IDLE_WAITS;
}

void descriptor_given_back() {
    GivenBack& shared = given_back();
    shared.count.fetch_add(1);
    if (shared.waiting.load() > 0) {
        // Under the lock, so that a wait between its look at the count and its sleep is not
        // missed.
        std::lock_guard lock(shared.mutex);
        shared.changed.notify_all();
    }
}

} // namespace query

// The allocator's room for the reading threads. The thresholds are the process's, as the
// allocator is, so one Mode holds them for every run; the runs' own figures are their
// AllocatorRoom's.
#include "allocator_room.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace query {

namespace {

// glibc gives each thread that allocates an arena of its own, up to eight per processor, and an
// arena keeps much of what a big Tabulet's document took after it is freed. bench/engine.sh on 15
// processors, 500 containers with 1 MiB Tabulets, the default 30 readers: reading all of them
// peaked at 1.38 GB without a limit and 0.41 GB with eight arenas in all, for 20 % more time;
// 20,000 small containers read as fast either way. Sixteen keep the peaks where eight did
// (bench/memory.sh) and let readers of big Tabulets allocate side by side.
constexpr int MOST_ARENAS = 16;
// How the allocator keeps room, while the process holds little (keeping) and once it holds too
// much (giving back):
// - Blocks from `mapped_from` on are mapped on their own and go back to the system when freed;
//   below it they come from the arenas. Keeping, the lists of a big table (24,000 keys make a few
//   MiB) stay with the thread for its next document; giving back, only what is smaller does.
//   glibc would otherwise move this size to the largest block freed so far (up to 32 MiB), and
//   an array of 350,000 elements (one block of 28 MiB) would stay with its arena too.
// - An arena gives back the free room at its end once it passes `trimmed_from`, when a block is
//   freed into it. Keeping, that is more than one document takes, so a thread's room stays with
//   it from one document to the next; at glibc's 128 KiB every big document's room went back as
//   it was freed, and was taken again page by page for the next. malloc_trim() does not give
//   back that end of the arenas of other threads than the main one, so giving back needs it low.
struct Thresholds {
    int mapped_from;
    int trimmed_from;
};
constexpr Thresholds KEEPING{8 << 20, 64 << 20};
constexpr Thresholds GIVING_BACK{1 << 20, 128 << 10};
// Blocks freed from this size on make an arena look at its end (glibc's
// FASTBIN_CONSOLIDATION_THRESHOLD).
constexpr std::size_t LOOKS_AT_ITS_END = std::size_t{64} << 10;
// Containers that took less than this leave too little to look at the process's memory for.
constexpr std::size_t BIG = std::size_t{1} << 20;

// What the process now has resident, from /proc/self/statm; 0 where that cannot be read.
std::size_t resident_bytes() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[128];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) {
        return 0;
    }
    // "size resident shared ...", in pages
    const char* end = text + got;
    const char* at = std::find(static_cast<const char*>(text), end, ' ');
    std::size_t pages = 0;
    if (at == end || std::from_chars(at + 1, end, pages).ec != std::errc{}) {
        return 0;
    }
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

struct Mode {
    std::mutex mutex;
    bool keeping = true;
    bool mapped_from_set = false; // by the user, in the environment: left as it is
    bool trimmed_from_set = false;
};
Mode& mode() {
    static Mode the_mode;
    return the_mode;
}

void set_thresholds(const Thresholds& thresholds) {
    if (!mode().mapped_from_set) {
        ::mallopt(M_MMAP_THRESHOLD, thresholds.mapped_from);
    }
    if (!mode().trimmed_from_set) {
        ::mallopt(M_TRIM_THRESHOLD, thresholds.trimmed_from);
    }
}

// Keeps room, or gives it back as blocks are freed from now on.
void keep_room(bool keeping) {
    Mode& m = mode();
    std::lock_guard lock(m.mutex);
    if (m.keeping == keeping) {
        return;
    }
    m.keeping = keeping;
    set_thresholds(keeping ? KEEPING : GIVING_BACK);
}

// Gives back the end of the calling thread's arena, which a block freed into it makes it look at
// (malloc_trim() looks only at the main arena's end).
void give_back_own_end() {
    void* volatile block = std::malloc(LOOKS_AT_ITS_END);
    std::free(block);
}

// Gives back what the arenas keep: the free blocks within all of them, and the end of the
// calling thread's.
void give_back_now() {
    ::malloc_trim(0);
    give_back_own_end();
}

// Sets the allocator up for reading, once per process; what the user set in the environment
// stands.
void tune_allocator() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("MALLOC_ARENA_MAX") == nullptr) {
            ::mallopt(M_ARENA_MAX, MOST_ARENAS);
        }
        Mode& m = mode();
        std::lock_guard lock(m.mutex);
        m.mapped_from_set = std::getenv("MALLOC_MMAP_THRESHOLD_") != nullptr;
        m.trimmed_from_set = std::getenv("MALLOC_TRIM_THRESHOLD_") != nullptr;
        set_thresholds(KEEPING);
    });
}

} // namespace

AllocatorRoom::AllocatorRoom(std::size_t most) : most_(most), resident_at_start_(resident_bytes()) {
    tune_allocator();
    keep_room(true);
}

AllocatorRoom::~AllocatorRoom() {
    ending();
    if (big_.load()) {
        give_back_now();
    }
}

void AllocatorRoom::reader_started() {
    struct GiveBackAtExit {
        AllocatorRoom* room = nullptr;
        ~GiveBackAtExit() {
            if (room != nullptr && room->big_.load()) {
                give_back_own_end();
            }
        }
    };
    thread_local GiveBackAtExit at_exit;
    at_exit.room = this;
}

void AllocatorRoom::ending() {
    // Between runs the program keeps no more than glibc would (the results of a run are freed
    // later, when the next one starts); the next run keeps room again.
    keep_room(false);
}

void AllocatorRoom::after(std::size_t bytes) {
    if (bytes < BIG) {
        return;
    }
    big_.store(true);
    look_at_resident(true);
}

void AllocatorRoom::crowded() {
    if (big_.load()) {
        look_at_resident(false);
    }
}

void AllocatorRoom::look_at_resident(bool may_keep) {
    // One thread looks for all; the others go on reading meanwhile.
    std::unique_lock lock(looking_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return;
    }
    const std::size_t resident = resident_bytes();
    if (resident > resident_at_start_ + most_) {
        keep_room(false);
        give_back_now();
    } else if (may_keep && resident < resident_at_start_ + most_ / 4 * 3) {
        keep_room(true);
    }
}

} // namespace query

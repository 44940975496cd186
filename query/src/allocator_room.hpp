// How the reading threads use the allocator: how many arenas they share, which blocks are mapped
// on their own, and when the room their documents took goes back to the system.
//
// glibc keeps what a thread's document took in that thread's arena, and the thread's next
// document takes it again. Giving it back after each big Tabulet meant taking it again page by
// page for the next one: a reader of 1 MB Tabulets spent a third of its time in page faults, and
// fifteen readers side by side more than half, as their faults queued on the process's one
// memory map. So the room stays with the arenas while the process holds no more than the readers
// may hold at once anyway; past that, and at the end of a run that read big Tabulets, it goes
// back.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

namespace query {

// The room of one run's readers.
class AllocatorRoom {
  public:
    // Keeps room from now on (setting the allocator up for reading first, once per process, where
    // the environment does not); it goes back once the process is
    // resident in more than `most` bytes beyond what it is now.
    explicit AllocatorRoom(std::size_t most);
    // Gives back the room big documents left, if any were read (ending() first, if it was not
    // called yet).
    ~AllocatorRoom();
    AllocatorRoom(const AllocatorRoom&) = delete;
    AllocatorRoom& operator=(const AllocatorRoom&) = delete;

    // A thread is done with a container that took at most `bytes`; from any thread.
    void after(std::size_t bytes);
    // A reader is about to wait for room: what the others' arenas keep for them is what it
    // waits for. From any thread.
    void crowded();

    // On a reader thread as it starts: what its arena keeps goes back as the thread ends, if big
    // documents were read by then.
    void reader_started();
    // The readers are about to end: from now on room goes back as it is freed.
    void ending();

  private:
    // Gives room back if the process holds more than `most_` beyond its start; goes back to
    // keeping room, if `may_keep`, once it holds less than three quarters of that.
    void look_at_resident(bool may_keep);

    std::size_t most_;
    std::size_t resident_at_start_;
    std::atomic<bool> big_{false};
    std::mutex looking_;
};

} // namespace query

// The room a reading thread's documents took stays with its arena for the next ones, and goes
// back to the system once the threads together keep more than they may, or at a run's end.
#include "allocator_room.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace query {
namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true; // whose allocator keeps room its own way
#else
constexpr bool SANITIZED = false;
#endif

std::size_t resident_bytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long size = 0;
    unsigned long resident = 0;
    if (statm == nullptr || std::fscanf(statm, "%lu %lu", &size, &resident) != 2) {
        ADD_FAILURE() << "cannot read /proc/self/statm";
    }
    if (statm != nullptr) {
        std::fclose(statm);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Takes `bytes` in small blocks, as a document's entries are, touches them and frees them all.
void take_and_free(std::size_t bytes) {
    constexpr std::size_t BLOCK = 4096;
    std::vector<std::unique_ptr<char[]>> blocks(bytes / BLOCK);
    for (auto& block : blocks) {
        block = std::make_unique<char[]>(BLOCK); // zeroed: every page is touched
    }
}

TEST(AllocatorRoom, KeptForTheNextDocumentUntilTheProcessHoldsTooMuch) {
    if (SANITIZED) {
        GTEST_SKIP() << "a sanitizer's allocator keeps room its own way";
    }
    std::thread reader([] {
        const std::size_t before = resident_bytes();
        {
            // Within the bound the arena keeps the room, and the next document takes it again.
            AllocatorRoom room(std::size_t{1} << 40);
            take_and_free(48 * MIB);
            room.after(48 * MIB);
            EXPECT_GT(resident_bytes(), before + 40 * MIB);
            take_and_free(48 * MIB);
            room.after(48 * MIB);
            EXPECT_LT(resident_bytes(), before + 64 * MIB) << "the room kept was not used again";
        }
        // A run that read big documents gives their room back at its end.
        EXPECT_LT(resident_bytes(), before + 16 * MIB);

        // Past the bound the room goes back at once.
        AllocatorRoom small(8 * MIB);
        take_and_free(48 * MIB);
        small.after(48 * MIB);
        EXPECT_LT(resident_bytes(), before + 16 * MIB);
    });
    reader.join();
}

} // namespace
} // namespace query

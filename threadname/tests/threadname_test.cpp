/*
 * Checks the name derivation as a pure function over a table, then sets a name on a real thread
 * and reads it back through pthread.
 */
#include "threadname/threadname.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <string_view>
#include <thread>

namespace {

struct Case {
    std::string_view full;
    std::string_view os;
};
constexpr Case CASES[] = {
    {"quirebox-query scan", "qq-scan"},
    {"quirebox-query opener", "qq-opener"},
    {"scan", "qq-scan"},
    {"quirebox-query a-role-far-too-long", "qq-a-role-far-t"},
};

TEST(OsThreadName, KeepsTheLastWordBehindThePrefixWithinFifteenBytes) {
    for (const Case& c : CASES) {
        EXPECT_EQ(threadname::os_thread_name(c.full), c.os) << c.full;
    }
}

TEST(NameCurrentThread, TheOperatingSystemSeesTheShortName) {
    // Room for 15 bytes and the terminating zero.
    std::array<char, 16> seen{};
    // A thread of its own keeps the test runner's name unchanged; the join makes `seen` ready to
    // read.
    std::thread([&seen] {
        threadname::name_current_thread("quirebox-query scan");
        pthread_getname_np(pthread_self(), seen.data(), seen.size());
    }).join();
    EXPECT_STREQ(seen.data(), "qq-scan");
}

} // namespace

/*
 * Puts files, containers and links on disk for tests, and reads the process's own descriptors and
 * threads from /proc. Relative paths given to a TempFolder land below its scratch folder. The
 * descriptor limit belongs to the whole process, so a DescriptorRoom affects other threads too,
 * and nested ones must end in reverse order.
 */
#include "query_testing/fixture.hpp"

#include "qbox_testing/zip_builder.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace query_test {

void TempFolder::file(std::string_view relative, std::string_view bytes) const {
    folder_.write(relative, bytes);
}

void TempFolder::container(std::string_view relative, std::string_view tabulet_text) const {
    std::filesystem::path target = folder_ / relative;
    std::filesystem::create_directories(target.parent_path());
    qbox_testing::write_container(target, tabulet_text, "c.txt", "content");
}

void TempFolder::folder(std::string_view relative) const {
    std::filesystem::create_directories(folder_ / relative);
}

void TempFolder::symlink(std::string_view target, std::string_view relative) const {
    // The target is stored as given: a relative one resolves from the link's own folder, and it
    // need not exist.
    std::filesystem::create_symlink(target, folder_ / relative);
}

DescriptorRoom::DescriptorRoom(std::size_t room) {
    std::size_t open = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) {
            open += entry->d_name[0] != '.';
        }
        ::closedir(fds);
        // The listing included the descriptor opendir itself held. With 0 to 4 open it shows six,
        // so `open` becomes 5, and a room of 3 sets the limit to 8.
        --open;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        throw std::runtime_error("getrlimit failed");
    }
    saved_ = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(open + room);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        throw std::runtime_error("setrlimit failed");
    }
}

DescriptorRoom::~DescriptorRoom() {
    // Read again so that the hard limit is passed back unchanged.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(saved_);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

boxql::Query parsed(std::string_view text, const std::string& folder, bool recursive) {
    auto query = boxql::parse(text, boxql::DefaultSource{folder, recursive});
    EXPECT_TRUE(query.has_value()) << text;
    // EXPECT_TRUE does not end the test, so a failed parse still needs a value here.
    return query.value_or(boxql::Query{});
}

std::string tabulet(std::string_view more) {
    std::string text = "quirebox_version = \"1.1\"\n";
    text += more;
    // Keeps the [content] header on its own line.
    if (!more.empty() && more.back() != '\n') {
        text += '\n';
    }
    text += "\n[content]\nfile = \"c.txt\"\n";
    return text;
}

std::size_t thread_count() {
    std::size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            count += entry->d_name[0] != '.';
        }
        ::closedir(tasks);
    }
    return count;
}

std::size_t thread_count_settled_at(std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t count = thread_count();
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = thread_count();
    }
    // After a timeout this is the last count seen, so the caller must still compare it.
    return count;
}

} // namespace query_test

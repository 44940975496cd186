// Small folders for the engine's tests, made fresh in a temporary directory and removed after.
#pragma once

#include "boxql/query.hpp"
#include "scratch/scratch.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace query_test {

class TempFolder {
  public:
    const std::filesystem::path& path() const { return folder_.path(); }
    std::string str() const { return folder_.path().string(); }
    std::filesystem::path operator/(std::string_view relative) const { return folder_ / relative; }

    // Any file; parent folders are made as needed.
    void file(std::string_view relative, std::string_view bytes = {}) const;
    // A container whose Tabulet is `tabulet` (a whole TOML text).
    void container(std::string_view relative, std::string_view tabulet) const;
    void folder(std::string_view relative) const;
    void symlink(std::string_view target, std::string_view relative) const;

  private:
    scratch::Folder folder_{"query-test"};
};

// The soft descriptor limit lowered for a while so that only `room` descriptors are to be had
// beyond those open; set back when it goes.
class DescriptorRoom {
  public:
    explicit DescriptorRoom(std::size_t room);
    ~DescriptorRoom();
    DescriptorRoom(const DescriptorRoom&) = delete;
    DescriptorRoom& operator=(const DescriptorRoom&) = delete;

  private:
    unsigned long saved_ = 0;
};

// `text` parsed as a query whose default source is `folder`; a test that gives one that does not
// parse fails, and gets an empty query.
boxql::Query parsed(std::string_view text, const std::string& folder, bool recursive = false);

// A Tabulet text of format 1.1 for content "c.txt" followed by `more` lines.
std::string tabulet(std::string_view more = {});

// The threads of this process, as the system lists them.
std::size_t thread_count();
// The same once it equals `expected`, or after two seconds: a joined thread leaves the system's
// list a moment after the join returns.
std::size_t thread_count_settled_at(std::size_t expected);

} // namespace query_test

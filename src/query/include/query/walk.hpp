// The folder walk of a scan: depth-first, each folder's entries in ascending byte order of their
// names, a subfolder's contents in place of the subfolder, links to folders never entered.
#pragma once

#include "qbox/file.hpp"

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace query {

// A file or folder the walk reached but could not use, and why.
struct SkipNotice {
    std::string path; // relative to the scanned folder, as the file system's bytes
    std::string reason;
    friend bool operator==(const SkipNotice&, const SkipNotice&) = default;
};

// One entry of a listing. The name is borrowed from the listing and stays valid while the
// listing lives (moving the listing does not move its names).
struct DirEntry {
    std::string_view name;
    bool symlink = false; // the entry itself, links not followed
    // The listing says so (a plain file, never a link): the walk then learns whatever else it
    // needs from opening the file, rather than from a stat of its own.
    bool regular = false;
};

// One folder's entries, sorted by name in descending byte order: the walk takes them from the
// back, so they come out ascending. A folder may hold a million entries, so the names are kept
// together in a few large blocks and each entry costs 8 bytes besides its name.
class Listing {
  public:
    std::string full;     // the folder's path as given to the file system
    std::string relative; // the folder relative to the scanned one ("" for the scanned one)
    // The folder held open while its entries are visited, so that each is opened by its name
    // alone; not open when no descriptor was to be had, and then the full path serves.
    std::shared_ptr<const qbox::File> folder;

    bool empty() const { return slots_.empty(); }
    std::size_t size() const { return slots_.size(); }
    // Entry `i` of the sorted order; `back()` is the next one the walk takes.
    DirEntry at(std::size_t i) const;
    DirEntry back() const { return at(slots_.size() - 1); }
    // The name of the popped entry stays valid until the listing is gone.
    void pop_back() { slots_.pop_back(); }

    // Used while listing: adds an entry in any order, then sorts them all once.
    void add(std::string_view name, bool symlink, bool regular);
    void finish();

  private:
    // Where a name lives: its block, its offset in the block, its length (a name has at most
    // 255 bytes) and the two flags.
    struct Slot {
        std::uint32_t block;
        std::uint32_t offset : 20;
        std::uint32_t length : 8;
        std::uint32_t symlink : 1;
        std::uint32_t regular : 1;
    };
    std::string_view name_of(const Slot& slot) const {
        return {blocks_[slot.block].get() + slot.offset, slot.length};
    }

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_used_ = 0;
    std::size_t block_size_ = 0;
    // Grows without copying what it holds (a vector would hold twice as much while it grows);
    // moved into slots_ at the end.
    std::unique_ptr<std::deque<Slot>> adding_;
    std::vector<Slot> slots_;
};

std::expected<Listing, std::error_code> list_folder(const std::string& path);

struct FolderWalk {
    std::string source;
    bool recursive = false;
    std::vector<Listing> stack;
};

// A container file to read, found by the walk but not opened yet: opening it is part of reading
// it, which a scan may do on another thread.
struct Candidate {
    std::string relative;
    std::string name; // within `folder` when that is held open, else the full path
    std::shared_ptr<const qbox::File> folder;
    // The listing named it a plain file and the walk did not look further (see next_file).
    bool unchecked = false;
};

// What opening a candidate gave: the open file; nothing, when the name no longer leads to a
// regular file (the walk ignores such entries silently); or the reason to skip it.
using Opened = std::expected<std::optional<qbox::File>, std::string>;
Opened open_candidate(const Candidate& candidate);

// The walk over `source`, which must list; the error is the listing's.
std::expected<FolderWalk, std::error_code> start_walk(const std::string& source, bool recursive);

// The next candidate, or nothing at the end; records what it cannot use in `skips`. A folder's
// entries are stat-ed, following links, to learn what they are ("cannot read" when that fails),
// except a plain file that the listing names a candidate: opening it tells as much, and when the
// open fails, a stat decides between "cannot read" and the open's own error.
std::optional<Candidate> next_file(FolderWalk& walk, std::vector<SkipNotice>& skips);

// A regular file's name is a candidate when its extension equals "qbox" ignoring ASCII case.
bool has_container_extension(std::string_view name);

// A path's bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string display_text(std::string_view bytes);

} // namespace query

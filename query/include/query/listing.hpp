// One folder's entries in ascending byte order of their names, packed so that a folder of a
// million entries fits the memory a scan may use.
#pragma once

#include "qbox/file.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace query {

// What the folder says an entry itself is, links not followed. A plain file or a folder is known
// from the listing alone: the walk then learns whatever else it needs from opening it, rather
// than from a stat of its own. `Other` is anything else, or what could not be told.
enum class EntryKind : std::uint8_t { Other = 0, Link = 1, Regular = 2, Folder = 3 };

// One entry of a listing, as taken from it: the name is borrowed from the listing and stays
// valid until the next entry is taken from it or the listing is gone (moving the listing does
// not move the name).
struct DirEntry {
    std::string_view name;
    EntryKind kind = EntryKind::Other;
};

// Which entries a listing keeps. A walk needs only what can be a candidate (a plain file with
// the container extension), what it may enter (a folder, in a recursive walk), and what it must
// look at to know (a link, or an entry the folder does not type); a folder of a million other
// files then costs no memory and no look at any of them.
enum class Keep : std::uint8_t { Everything, Candidates, CandidatesAndFolders };

// One folder's entries, each taken once, in ascending byte order of their names. A folder may
// hold a million entries, whose names alone can outgrow the memory a scan may use: the names are
// gathered raw in a chunk of bounded size, and each full chunk is sorted and kept as a run in
// which every entry stores only the bytes it does not share, at its front or at its back, with
// the entry before it, each in as few bits as the run's distinct bytes need. Sorted names of one
// folder (numbered, dated) share most of their bytes, so a run takes a fraction of their raw
// size; names that share nothing take the bits of their alphabet (6 of 8 for lower-case letters
// and digits, all 8 for arbitrary bytes) and a few bytes more. Taking entries merges the runs;
// a folder of ordinary size is one run. Each part of a run is given back once all its entries
// have been taken.
class Listing {
  public:
    // A chunk is sorted into a run when it holds this many entries or names of this many bytes.
    static constexpr std::size_t CHUNK_ENTRIES = 65536;
    static constexpr std::size_t CHUNK_BYTES = std::size_t{4} << 20;

    Listing();
    // A listing with smaller chunks, so that a few entries make several runs.
    Listing(std::size_t chunk_entries, std::size_t chunk_bytes);
    Listing(Listing&&) noexcept;
    Listing& operator=(Listing&&) noexcept;
    ~Listing();

    std::string relative; // the folder relative to the scanned one ("" for the scanned one)
    // The folder held open while its entries are visited, so that each is opened by its name
    // alone, or, when the walk holds no more folders, the nearest one above it that is held:
    // its entries are then opened by `below` + "/" + their name relative to that one.
    std::shared_ptr<const qbox::File> folder;
    std::string below; // "" when `folder` is this folder itself
    // The folder's identity, when the walk follows links and must know its way back.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    // The entries not taken yet.
    std::size_t size() const { return left_; }
    bool empty() const { return left_ == 0; }
    // The next entry in ascending byte order of names; the listing must not be empty.
    DirEntry take();

    // Used while listing: adds an entry (a name of 1 to 255 bytes, each name once) in any
    // order, then fixes the order once all are in; no entry is taken before.
    void add(std::string_view name, EntryKind kind);
    void finish();

  private:
    struct Run;
    // An entry of the chunk: where its name lies in `names_`, and its flags.
    struct Slot {
        std::uint32_t offset;
        std::uint16_t length;
        std::uint8_t flags;
    };

    void seal_chunk();
    bool before(std::uint32_t a, std::uint32_t b) const;
    void sift_down();

    std::size_t chunk_entries_ = CHUNK_ENTRIES;
    std::size_t chunk_bytes_ = CHUNK_BYTES;
    std::vector<char> names_;
    std::vector<Slot> slots_;
    std::vector<Run> runs_;
    // The runs that still have entries, as a heap whose top holds the smallest current name.
    std::vector<std::uint32_t> heap_;
    // The top's current entry has been handed out: the next take moves that run on first.
    bool taken_ = false;
    std::size_t left_ = 0;
};

// Lists the folder at `path`, every entry, and holds it open.
[[nodiscard]] std::expected<Listing, std::error_code> list_folder(const std::string& path);

// Lists the folder open as `fd` and not read from yet (the descriptor stays the caller's), keeping
// the entries that `keep` says. An entry the folder does not type is looked at (links not followed)
// to learn its kind, and kept untyped when that fails.
[[nodiscard]] std::expected<Listing, std::error_code> list_open_folder(int fd, Keep keep);

} // namespace query

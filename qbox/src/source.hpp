// An archive file with the parts that a reading of it needs held in memory: its first bytes and
// its end window. The first read takes the start of the file (one page of one known to be
// longer), which for a small container is the whole file, so the central directory, the local
// headers and the member data are then served without touching the file again. A longer file's end
// window is at first only its last page or two, where the end record and a short central directory
// lie; it is widened to the end record's longest reach only when the record is not in it (a long
// archive comment). Everything else (a central directory that starts before the window, a member's
// local header and data) is read at its recorded place through a read-ahead buffer that grows while
// reads keep missing it, so a long central directory costs few reads too. A reader that asks for
// random access gets no readahead from the kernel: only the pages those reads touch come from
// the storage.
#pragma once

#include "qbox/file.hpp"
#include "qbox/zip.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

namespace qbox {

// The fixed end record plus the largest comment it can carry.
inline constexpr std::uint64_t END_WINDOW = 22 + 65535;
// The first read takes this much from the start of the file: a file shorter than that is then
// read whole by it. Of a file known to be longer (see load) it takes one page.
inline constexpr std::size_t HEAD_READ = 16384;
// A longer file's end window starts as at least this much of its end, from a page boundary.
inline constexpr std::uint64_t TAIL_READ = 4096;
// What the page cache reads and keeps at a time.
inline constexpr std::uint64_t PAGE = 4096;

// How the file will be read, for the kernel's readahead.
enum class Access {
    Normal,
    // Only the parts that the Tabulet needs: readahead would fetch the content member around them.
    Random,
};

class ArchiveSource {
  public:
    // Learns the file's length and reads its first bytes and its end window, into `buffer` when
    // one is given (grown as needed and borrowed for the source's lifetime) or else into storage
    // of its own. A file is first read from its start; when that read stops short, the file ends
    // there, and the bytes read are its window, with no seek to learn its length. When the file
    // is `likely_long` (the caller's last one was) its length is learnt first instead: if it is
    // longer than HEAD_READ, the first read takes one page and the kernel is told of the end
    // window before it, so that the two reads wait on the storage side by side.
    [[nodiscard]] static std::expected<ArchiveSource, std::error_code>
    load(File file, std::vector<std::byte>* buffer = {}, Access access = Access::Normal,
         bool likely_long = false);

    std::uint64_t length() const { return length_; }
    std::uint64_t window_start() const { return length_ - window_size_; }
    std::span<const std::byte> window() const { return {window_, window_size_}; }

    // Exactly `out.size()` bytes at `offset`, as a seek and an exact read would give them.
    [[nodiscard]] std::expected<void, std::error_code> read_exact(std::uint64_t offset,
                                                                  std::span<std::byte> out);
    // Up to `out.size()` bytes; fewer only at the end of the file.
    [[nodiscard]] std::expected<std::size_t, std::error_code> read_some(std::uint64_t offset,
                                                                        std::span<std::byte> out);
    // The bytes at [offset, offset + size) when they lie in the end window or in the first bytes
    // kept of a longer file, which stay put for the source's lifetime.
    std::optional<std::span<const std::byte>> window_view(std::uint64_t offset,
                                                          std::uint64_t size) const;
    // Says that the `size` bytes at `offset` are about to be read in order (a central directory):
    // what of them lies before the end window is read at once, up to a bound, into the
    // read-ahead buffer. A failure is left for the reads themselves to meet.
    void expect(std::uint64_t offset, std::uint64_t size);

  private:
    File file_;
    std::uint64_t length_ = 0;
    std::unique_ptr<std::byte[]> owned_; // not zeroed first: it is read over at once
    std::byte* window_ = nullptr;        // in `owned_` or a borrowed buffer
    std::size_t window_size_ = 0;
    const std::byte* head_ = nullptr; // a longer file's first bytes, where a window is not all
    std::size_t head_size_ = 0;
    std::uint64_t ahead_start_ = 0;
    std::vector<std::byte> ahead_;
    std::size_t ahead_size_ = 1024; // the least of the next fill, which ends at a page boundary
};

// Little-endian fields of a byte span.
inline std::uint16_t get16(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[at]) |
                                      (std::to_integer<unsigned>(b[at + 1]) << 8));
}
inline std::uint32_t get32(std::span<const std::byte> b, std::size_t at) {
    return get16(b, at) | (static_cast<std::uint32_t>(get16(b, at + 2)) << 16);
}
inline std::uint64_t get64(std::span<const std::byte> b, std::size_t at) {
    return get32(b, at) | (static_cast<std::uint64_t>(get32(b, at + 4)) << 32);
}

// Where the end of central directory record is and what it says, with the ZIP64 values
// applied. Shared by the structure checks and the ZIP reader, which find it the same way.
struct EndRecord {
    std::size_t position = 0; // in the window
    std::uint16_t disk = 0;
    std::uint16_t central_disk = 0;
    std::uint16_t entries_on_disk = 0;
    std::uint16_t total_entries = 0;
    std::uint32_t central_size = 0;
    std::uint16_t comment_length = 0;
    std::uint64_t count = 0;  // after ZIP64
    std::uint64_t offset = 0; // after ZIP64
    std::uint64_t size = 0;   // the central directory's, after ZIP64
};

// The nearest signature to the end of the window; nothing when there is none.
std::optional<EndRecord> find_end_record(std::span<const std::byte> window);
// Replaces the count and offset with the ZIP64 record's when the end record asks for it and
// the locator is in place.
[[nodiscard]] std::expected<void, std::error_code> apply_zip64(ArchiveSource& source,
                                                               EndRecord& end);

} // namespace qbox

// An archive file with its end window held in memory. The window is what the end-record search
// reads anyway; for a small container it is the whole file, so the central directory, the local
// headers and the member data are then served without touching the file again. A longer file
// also keeps its first bytes, where its first member usually lies. Other reads go through a
// read-ahead buffer, so a long central directory costs few reads too.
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
// read whole by it.
inline constexpr std::size_t HEAD_READ = 16384;

class ArchiveSource {
  public:
    // Learns the file's length and reads its end window, into `buffer` when one is given (grown
    // as needed and borrowed for the source's lifetime) or else into storage of its own. A file
    // is first read from its start; when that read stops short, the file ends there, and the
    // bytes read are its length and its window, with no seek to learn either.
    [[nodiscard]] static std::expected<ArchiveSource, std::error_code>
    load(File file, std::vector<std::byte>* buffer = {});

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
    std::size_t ahead_size_ = 8192; // the next fill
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
};

// The nearest signature to the end of the window; nothing when there is none.
std::optional<EndRecord> find_end_record(std::span<const std::byte> window);
// Replaces the count and offset with the ZIP64 record's when the end record asks for it and
// the locator is in place.
[[nodiscard]] std::expected<void, std::error_code> apply_zip64(ArchiveSource& source,
                                                               EndRecord& end);

} // namespace qbox

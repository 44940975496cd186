// Writes ZIP archives for tests: correct ones, and every broken form a container reader has to
// refuse (misplaced end records, split-disk counts, ZIP64 records without their locator, Unicode
// Path extra fields, lying sizes and checksums, truncated deflate data, unknown methods ...).
//
// Each field has a sound default; a test sets only what it breaks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qbox_testing {

// Host systems of the version-made-by field.
inline constexpr std::uint8_t HOST_MSDOS = 0;
inline constexpr std::uint8_t HOST_UNIX = 3;

// External attributes for a Unix mode (file type and permission bits), e.g. unix_mode(0100644).
constexpr std::uint32_t unix_mode(std::uint32_t mode) {
    return mode << 16;
}
inline constexpr std::uint32_t UNIX_REGULAR = unix_mode(0100644);
inline constexpr std::uint32_t UNIX_DIRECTORY = unix_mode(0040755);
inline constexpr std::uint32_t UNIX_SYMLINK = unix_mode(0120777);
inline constexpr std::uint32_t UNIX_SOCKET = unix_mode(0140755);
inline constexpr std::uint32_t MSDOS_DIRECTORY = 0x10;

inline constexpr std::uint16_t STORED = 0;
inline constexpr std::uint16_t DEFLATED = 8;

struct Member {
    std::string name;              // raw name bytes
    std::string data;              // the uncompressed content
    std::uint16_t method = STORED; // 0 and 8 are encoded; any other writes `data` unchanged
    bool utf8 = false;             // general purpose bit 11
    bool encrypted = false;        // general purpose bit 0 (the data is not really encrypted)
    bool data_descriptor = false;  // bit 3: local sizes and CRC zero, a descriptor follows
    std::uint8_t host_system = HOST_UNIX;
    std::uint32_t external_attributes = 0;
    std::string central_extra; // extra field of the central directory header
    std::string local_extra;   // extra field of the local header
    std::string comment;       // file comment in the central directory

    // Lies and damage.
    std::optional<std::uint32_t> crc32;         // stored checksum instead of the real one
    std::optional<std::uint64_t> declared_size; // uncompressed size in both headers
    std::optional<std::uint64_t> declared_compressed_size;
    std::optional<std::string> compressed; // the data bytes exactly as written
    std::size_t drop_compressed_tail = 0;  // cut this many bytes off the encoded data
    bool zip64 = false;                    // sizes and offset in a ZIP64 extended information field
    bool no_local_header = false;          // the central entry points at nothing valid
    std::optional<std::string> local_name; // a different name in the local header
};

enum class Zip64End {
    None,
    RecordAndLocator, // the normal ZIP64 ending
    RecordNoLocator,  // the record is there but the locator is missing
    BadRecord,        // the locator points at bytes without the record signature
};

struct Archive {
    std::vector<Member> members;
    std::string stub; // bytes in front (a self-extractor); offsets count from after it
    bool offsets_from_file_start = false; // count offsets from the file start (a fixed stub)
    std::string comment;                  // end of central directory comment
    std::string trailing;                 // bytes after the end record
    Zip64End zip64 = Zip64End::None;

    // End record overrides.
    std::optional<std::uint16_t> disk_number;
    std::optional<std::uint16_t> central_disk;
    std::optional<std::uint16_t> entries_on_disk;
    std::optional<std::uint16_t> total_entries;
    std::optional<std::uint32_t> central_size;
    std::optional<std::uint32_t> central_offset;
    std::optional<std::uint16_t> comment_length;
    // ZIP64 record overrides.
    std::optional<std::uint64_t> zip64_total_entries;
    std::optional<std::uint64_t> zip64_central_offset;

    std::string bytes() const;
};

// Raw DEFLATE (no zlib header), as ZIP method 8 stores it; `strategy` and `mem_level` are
// zlib's (0 is Z_DEFAULT_STRATEGY).
std::string deflate(std::string_view data, int level = 6, int strategy = 0, int mem_level = 8);
std::uint32_t crc32(std::string_view data);
// Little-endian field helpers, for hand-made extra fields.
std::string le16(std::uint16_t value);
std::string le32(std::uint32_t value);
std::string le64(std::uint64_t value);
// An extra field record: ID, data size, data.
std::string extra_record(std::uint16_t id, std::string_view data);

void write_file(const std::filesystem::path& path, std::string_view bytes);

// A Tabulet text for `content_name` with optional further lines appended after the header lines.
std::string tabulet_text(std::string_view content_name, std::string_view more = {},
                         std::string_view version = "1.1");

struct ContainerOptions {
    std::uint16_t tabulet_method = DEFLATED;
    std::uint16_t content_method = STORED;
    bool tabulet_first = true;
};

// A whole container: the Tabulet member and the content member (flagged UTF-8 when its name is
// not plain ASCII).
Archive container(std::string_view tabulet, std::string_view content_name, std::string_view content,
                  ContainerOptions options = {});
void write_container(const std::filesystem::path& path, std::string_view tabulet,
                     std::string_view content_name, std::string_view content,
                     ContainerOptions options = {});

} // namespace qbox_testing

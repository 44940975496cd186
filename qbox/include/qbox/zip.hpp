// A small ZIP reader: members in central directory order, stored and deflate data, CRC-32
// checked at the end of a member. It reads the archive through positioned reads of one file and
// serves everything that lies in the archive's last 64 KiB from one read of that window, which
// for a small container is the whole archive.
#pragma once

#include "qbox/file.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace qbox {

struct ZipError {
    enum class Kind {
        Io,                 // `io`
        InvalidArchive,     // `message`
        UnsupportedArchive, // `message`, e.g. "Password required to decrypt file"
        FileNotFound,       // a member named in the directory is not there
        UnsupportedMethod,  // `method`
    };
    Kind kind = Kind::Io;
    std::error_code io;
    std::string message;
    std::uint16_t method = 0;
};

struct ZipMember {
    std::string raw_name;
    std::uint16_t version_made_by = 0; // upper byte: host system
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0; // uncompressed, ZIP64 value where present
    std::uint32_t external_attributes = 0;
    std::uint64_t header_offset = 0;

    std::uint8_t host_system() const { return static_cast<std::uint8_t>(version_made_by >> 8); }
    bool encrypted() const { return (flags & 1) != 0; }
};

// The bytes of an archive file, with its end window read once and kept.
class ArchiveSource;

// Streams one member's decoded data.
class MemberReader {
  public:
    MemberReader(MemberReader&&) noexcept;
    MemberReader& operator=(MemberReader&&) noexcept;
    ~MemberReader();

    // Fills `out` as far as the data goes; 0 at the end. The CRC-32 is checked when the end is
    // reached. With `stop_at_declared_size`, data that runs past the member's declared size is
    // the error `FileError::PastDeclaredSize` before any of the excess is returned.
    [[nodiscard]] std::expected<std::size_t, std::error_code> read(std::span<std::byte> out);

  private:
    friend class ZipArchive;
    struct State;
    explicit MemberReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class ZipArchive {
  public:
    // Opens the archive in `file` (which it keeps open until it is dropped).
    [[nodiscard]] static std::expected<ZipArchive, ZipError> open(File file);
    // The same over a source that already holds the end window.
    [[nodiscard]] static std::expected<ZipArchive, ZipError>
    open(std::shared_ptr<ArchiveSource> source);

    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    std::size_t size() const { return members_.size(); }
    // The member's data without decoding, after its local header was located and checked.
    [[nodiscard]] std::expected<const ZipMember*, ZipError> member(std::size_t index);
    // A decoding reader over the member; refuses encryption and methods other than 0 and 8.
    [[nodiscard]] std::expected<MemberReader, ZipError>
    open_member(std::size_t index, bool stop_at_declared_size = false);

  private:
    ZipArchive() = default;
    std::shared_ptr<ArchiveSource> source_;
    std::vector<ZipMember> members_;
    std::vector<std::uint64_t> data_offsets_; // 0 until the local header was checked
};

} // namespace qbox

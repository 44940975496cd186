// The ZIP reader's pieces that the scan's reading of a Tabulet uses without opening a whole
// `ZipArchive`: one central directory header read as the reader reads it, the local header
// check, the refusal of what it cannot decode, and the decoder itself.
#pragma once

#include "qbox/zip.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

struct z_stream_s;

namespace qbox {

class ArchiveSource;

// Fills everything of `member` but its name from a central directory header's 46 fixed bytes
// and its extra field; false when a ZIP64 extended information field is too short for the
// values the header leaves to it.
bool read_member_fields(std::span<const std::byte> header, std::span<const std::byte> extra,
                        ZipMember& member);
// The reader's message for that failure.
[[nodiscard]] ZipError zip64_field_too_short();

struct EndRecord;

// The reader's own rule on where the directory lies, checked before it walks it.
[[nodiscard]] std::expected<void, ZipError> check_directory_bounds(const ArchiveSource& source,
                                                                   const EndRecord& end);
// Where a member's data starts, after its local header (at `header_offset`) was found and
// checked.
[[nodiscard]] std::expected<std::uint64_t, ZipError>
locate_member_data(ArchiveSource& source, std::uint64_t header_offset);
// Refuses encryption and methods other than 0 and 8, as opening a member for reading does.
[[nodiscard]] std::expected<void, ZipError> check_decodable(const ZipMember& member);

struct InflaterDeleter {
    void operator()(z_stream_s* stream) const;
};
using Inflater = std::unique_ptr<z_stream_s, InflaterDeleter>;

// Decodes one member's data from a source that outlives it; a `MemberReader` is one of these
// that keeps its archive's source alive.
class MemberDecoder {
  public:
    // A deflate member's inflater is taken when its data is first read, and only when the
    // whole-buffer decoder cannot do the whole member; running out of memory then fails the
    // read.
    static MemberDecoder make(ArchiveSource& source, const ZipMember& member,
                              std::uint64_t data_offset, bool stop_at_declared_size);

    MemberDecoder(MemberDecoder&&) noexcept = default;
    MemberDecoder& operator=(MemberDecoder&&) noexcept = default;
    ~MemberDecoder();

    // As `MemberReader::read`.
    [[nodiscard]] std::expected<std::size_t, std::error_code> read(std::span<std::byte> out);

  private:
    MemberDecoder() = default;
    [[nodiscard]] std::expected<std::size_t, std::error_code> finish();
    std::size_t room(std::size_t wanted) const;
    [[nodiscard]] std::expected<std::size_t, std::error_code> hand_out(std::span<std::byte> out,
                                                                       std::size_t n);
    [[nodiscard]] std::expected<std::size_t, std::error_code> read_stored(std::span<std::byte> out);
    [[nodiscard]] std::expected<std::size_t, std::error_code>
    read_deflated(std::span<std::byte> out);
    [[nodiscard]] std::expected<bool, std::error_code> take_whole_input(std::size_t room);
    [[nodiscard]] std::expected<void, std::error_code> take_input();

    ArchiveSource* source_ = nullptr;
    std::uint64_t data_offset_ = 0;
    std::uint64_t compressed_size_ = 0;
    std::uint64_t declared_size_ = 0;
    std::uint32_t expected_crc_ = 0;
    std::uint16_t method_ = 0;
    bool stop_at_declared_size_ = false;

    std::uint64_t consumed_ = 0; // compressed bytes taken from the file
    std::uint64_t produced_ = 0; // decoded bytes handed out
    std::uint32_t crc_ = 0;
    bool finished_ = false;
    std::error_code failure_;

    bool stream_ended_ = false;
    bool input_in_window_ = false;           // zlib has the rest of the compressed data in hand
    bool have_whole_input_ = false;          // `whole_input_` is set and zlib has not taken it yet
    std::span<const std::byte> whole_input_; // the source's bytes or `input_`
    Inflater inflater_;                      // taken when zlib decodes this member
    std::vector<std::byte> input_;
};

} // namespace qbox

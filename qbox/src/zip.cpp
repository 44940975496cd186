// The ZIP reader. It trusts the central directory for names, sizes and methods (local headers
// are only located and checked for their signature), decodes stored and deflate data, and
// checks the CRC-32 when a member's data ends.
//
// Deflate data is decoded in one of two ways. A member whose compressed bytes are in memory (or
// few enough to read whole) and whose declared size fits the caller's read, as a Tabulet's
// does, is decoded by libdeflate in one call. Everything else, and a member libdeflate refuses,
// is streamed through zlib, whose verdict (corrupt or incomplete) is the one reported.
// libdeflate's CRC-32 checks every member.
#include "qbox/zip.hpp"

#include "source.hpp"
#include "zip_detail.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

namespace qbox {

namespace {

ZipError invalid(std::string message) {
    return ZipError{ZipError::Kind::InvalidArchive, {}, std::move(message), 0};
}
ZipError io_error(std::error_code code) {
    return ZipError{ZipError::Kind::Io, code, {}, 0};
}

constexpr std::uint32_t MAX32 = 0xFFFFFFFF;
constexpr std::size_t INPUT_CHUNK = 16384;

// Takes the 64-bit values of a ZIP64 extended information field for the 32-bit fields that
// are saturated, in the order the format gives them.
bool apply_zip64_extra(std::span<const std::byte> extra, ZipMember& member) {
    for (std::size_t pos = 0; pos + 4 <= extra.size();) {
        const std::uint16_t id = get16(extra, pos);
        const std::size_t size = get16(extra, pos + 2);
        if (size > extra.size() - pos - 4) {
            return true; // a damaged record at the end: nothing more to take
        }
        if (id == 0x0001) {
            auto data = extra.subspan(pos + 4, size);
            std::size_t at = 0;
            auto take = [&](std::uint64_t& field) {
                if (field != MAX32) {
                    return true;
                }
                if (data.size() - at < 8) {
                    return false;
                }
                field = get64(data, at);
                at += 8;
                return true;
            };
            return take(member.size) && take(member.compressed_size) && take(member.header_offset);
        }
        pos += 4 + size;
    }
    return true;
}

// An inflater kept initialised between members: a scan opens one deflated member per file, and
// setting up zlib's state each time is a large part of decoding a small one. Each thread keeps
// one spare; a reader takes it, or makes its own when it is taken, and gives it back when done.
thread_local Inflater spare_inflater;

Inflater take_inflater() {
    if (Inflater stream = std::move(spare_inflater)) {
        if (inflateReset(stream.get()) == Z_OK) {
            // The reset leaves the buffer pointers, which still point into the last member's.
            stream->next_in = nullptr;
            stream->avail_in = 0;
            stream->next_out = nullptr;
            stream->avail_out = 0;
            return stream;
        }
    }
    auto* stream = new (std::nothrow) z_stream{};
    if (stream == nullptr || inflateInit2(stream, -15) != Z_OK) {
        delete stream;
        return nullptr;
    }
    return Inflater(stream);
}

void give_back(Inflater stream) {
    if (stream && !spare_inflater) {
        spare_inflater = std::move(stream);
    }
}

// libdeflate's decompressor holds only its tables; one per thread serves every member it reads.
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor;

// Decodes the whole stream at the start of `in` into `out`: the bytes written, or nothing when
// libdeflate refuses the stream or the output does not fit. Bytes after the final block are not
// looked at.
std::optional<std::size_t> decode_whole(std::span<const std::byte> in, std::span<std::byte> out) {
    if (!decompressor) {
        decompressor.reset(libdeflate_alloc_decompressor());
        if (!decompressor) {
            return std::nullopt;
        }
    }
    std::size_t used = 0;
    std::size_t written = 0;
    if (libdeflate_deflate_decompress_ex(decompressor.get(), in.data(), in.size(), out.data(),
                                         out.size(), &used, &written) != LIBDEFLATE_SUCCESS) {
        return std::nullopt;
    }
    return written;
}

std::uint32_t crc32(std::uint32_t crc, std::span<const std::byte> data) {
    return libdeflate_crc32(crc, data.data(), data.size());
}

} // namespace

void InflaterDeleter::operator()(z_stream_s* stream) const {
    inflateEnd(stream);
    delete stream;
}

ZipError zip64_field_too_short() {
    return invalid("a ZIP64 extended information field is too short");
}

bool read_member_fields(std::span<const std::byte> header, std::span<const std::byte> extra,
                        ZipMember& member) {
    member.version_made_by = get16(header, 4);
    member.flags = get16(header, 8);
    member.method = get16(header, 10);
    member.crc32 = get32(header, 16);
    member.compressed_size = get32(header, 20);
    member.size = get32(header, 24);
    member.external_attributes = get32(header, 38);
    member.header_offset = get32(header, 42);
    return apply_zip64_extra(extra, member);
}

std::expected<void, ZipError> check_directory_bounds(const ArchiveSource& source,
                                                     const EndRecord& end) {
    if (end.offset > source.length() || end.count > (source.length() - end.offset) / 46) {
        return std::unexpected(invalid("the central directory lies outside the archive"));
    }
    return {};
}

std::expected<std::uint64_t, ZipError> locate_member_data(ArchiveSource& source,
                                                          std::uint64_t header_offset) {
    std::byte header[30];
    if (auto read = source.read_exact(header_offset, header); !read) {
        return std::unexpected(io_error(read.error()));
    }
    if (get32(header, 0) != 0x04034b50) {
        return std::unexpected(invalid("invalid local file header"));
    }
    return header_offset + 30 + std::uint64_t{get16(header, 26)} + get16(header, 28);
}

std::expected<void, ZipError> check_decodable(const ZipMember& member) {
    if (member.encrypted()) {
        return std::unexpected(ZipError{
            ZipError::Kind::UnsupportedArchive, {}, "Password required to decrypt file", 0});
    }
    if (member.method != 0 && member.method != 8) {
        return std::unexpected(ZipError{ZipError::Kind::UnsupportedMethod, {}, {}, member.method});
    }
    return {};
}

MemberDecoder MemberDecoder::make(ArchiveSource& source, const ZipMember& member,
                                  std::uint64_t data_offset, bool stop_at_declared_size) {
    MemberDecoder decoder;
    decoder.source_ = &source;
    decoder.data_offset_ = data_offset;
    decoder.compressed_size_ = member.compressed_size;
    decoder.declared_size_ = member.size;
    decoder.expected_crc_ = member.crc32;
    decoder.method_ = member.method;
    decoder.stop_at_declared_size_ = stop_at_declared_size;
    return decoder;
}

MemberDecoder::~MemberDecoder() {
    give_back(std::move(inflater_));
}

std::expected<std::size_t, std::error_code> MemberDecoder::finish() {
    finished_ = true;
    if (crc_ != expected_crc_) {
        return std::unexpected(make_error_code(FileError::InvalidChecksum));
    }
    return 0;
}

// How much of `out` may be filled: with the declared-size stop, one byte past the declared
// size is enough to tell that the data runs on. Never 0 for a non-empty `out`, since a read that
// fills nothing would pass for the end of the data; and never wrapping, whatever the declared
// size (up to 2^64 - 1).
std::size_t MemberDecoder::room(std::size_t wanted) const {
    if (!stop_at_declared_size_) {
        return wanted;
    }
    const std::uint64_t allowed = declared_size_ - std::min(declared_size_, produced_);
    return allowed >= wanted ? wanted : static_cast<std::size_t>(allowed) + 1;
}

std::expected<std::size_t, std::error_code> MemberDecoder::hand_out(std::span<std::byte> out,
                                                                    std::size_t n) {
    if (stop_at_declared_size_ && n > declared_size_ - std::min(declared_size_, produced_)) {
        finished_ = true;
        return std::unexpected(make_error_code(FileError::PastDeclaredSize));
    }
    crc_ = crc32(crc_, out.first(n));
    produced_ += n;
    return n;
}

std::expected<std::size_t, std::error_code> MemberDecoder::read_stored(std::span<std::byte> out) {
    const std::uint64_t left = compressed_size_ - consumed_;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(room(out.size()), left));
    if (want == 0) {
        return finish();
    }
    auto got = source_->read_some(data_offset_ + consumed_, out.first(want));
    if (!got) {
        return std::unexpected(got.error());
    }
    if (*got == 0) {
        return finish(); // the file ends early; the checksum tells
    }
    consumed_ += *got;
    return hand_out(out, *got);
}

std::expected<std::size_t, std::error_code> MemberDecoder::read_deflated(std::span<std::byte> out) {
    if (stream_ended_) {
        return finish();
    }
    const std::size_t cap = std::min<std::size_t>(room(out.size()), 1u << 30);
    if (!inflater_) {
        // A member whose declared size fits at once is decoded whole; anything else, including
        // a stream libdeflate refuses, goes to zlib. A reader asking for less, a chunk at a
        // time, goes to zlib from the start rather than have the first chunk decoded twice.
        if (consumed_ == 0 && declared_size_ <= cap) {
            auto whole = take_whole_input(cap);
            if (!whole) {
                finished_ = true;
                return std::unexpected(whole.error());
            }
            if (*whole) {
                if (auto n = decode_whole(whole_input_, out.first(cap))) {
                    consumed_ = compressed_size_;
                    stream_ended_ = true;
                    return *n == 0 ? finish() : hand_out(out, *n);
                }
            }
        }
        inflater_ = take_inflater();
        if (!inflater_) {
            finished_ = true;
            return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
        }
    }
    z_stream& stream = *inflater_;
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(cap);
    while (stream.avail_out > 0) {
        if (stream.avail_in == 0 && consumed_ < compressed_size_) {
            if (auto refill = take_input(); !refill) {
                return std::unexpected(refill.error());
            }
        }
        const bool no_more_input = stream.avail_in == 0 && consumed_ >= compressed_size_;
        const uInt before = stream.avail_out;
        // With all of the input in hand, Z_FINISH lets zlib skip its sliding window
        // (allocating and filling it) when the stream ends within this call.
        const int flush = input_in_window_ && consumed_ >= compressed_size_ ? Z_FINISH : Z_NO_FLUSH;
        const int rc = inflate(&stream, flush);
        if (rc == Z_STREAM_END) {
            stream_ended_ = true;
            break;
        }
        if (rc == Z_MEM_ERROR) {
            finished_ = true;
            return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            finished_ = true;
            return std::unexpected(make_error_code(FileError::CorruptDeflate));
        }
        // Z_BUF_ERROR alone is no verdict: under Z_FINISH it also means a full buffer.
        if (no_more_input && stream.avail_out == before) {
            finished_ = true;
            return std::unexpected(make_error_code(FileError::IncompleteDeflate));
        }
    }
    const std::size_t filled = cap - stream.avail_out;
    if (filled == 0 && stream_ended_) {
        return finish();
    }
    return hand_out(out, filled);
}

// Makes `whole_input_` all of the member's compressed bytes, for a decoder that takes them at
// once: a view of the source where it holds them, else read into `input_` when they are few
// enough, at most twice the room given for the output (deflate data is hardly ever larger
// than what it decodes to). False when they are not taken. A file that ends early leaves the
// input short, which the decoders report.
std::expected<bool, std::error_code> MemberDecoder::take_whole_input(std::size_t room) {
    if (compressed_size_ > 1u << 30) {
        return false;
    }
    if (auto held = source_->window_view(data_offset_, compressed_size_)) {
        whole_input_ = *held;
        have_whole_input_ = true;
        return true;
    }
    if (compressed_size_ > 2 * std::uint64_t{room} + 4096) {
        return false;
    }
    input_.resize(static_cast<std::size_t>(compressed_size_));
    auto got = source_->read_some(data_offset_, input_);
    if (!got) {
        return std::unexpected(got.error());
    }
    whole_input_ = std::span(input_).first(*got);
    have_whole_input_ = true;
    return true;
}

// Points the inflater at the next compressed bytes: at all of them when they were taken whole,
// straight into the end window when they lie there, else through a chunk read into `input_`.
std::expected<void, std::error_code> MemberDecoder::take_input() {
    z_stream& stream = *inflater_;
    if (have_whole_input_) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(whole_input_.data()));
        stream.avail_in = static_cast<uInt>(whole_input_.size());
        consumed_ = compressed_size_;
        input_in_window_ = true;
        have_whole_input_ = false;
        return {};
    }
    const std::uint64_t left = compressed_size_ - consumed_;
    const std::uint64_t most = std::min<std::uint64_t>(left, 1u << 30);
    if (auto held = source_->window_view(data_offset_ + consumed_, most)) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(held->data()));
        stream.avail_in = static_cast<uInt>(most);
        consumed_ += most;
        input_in_window_ = true;
        return {};
    }
    input_.resize(INPUT_CHUNK);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, INPUT_CHUNK));
    auto got = source_->read_some(data_offset_ + consumed_, std::span(input_).first(n));
    if (!got) {
        return std::unexpected(got.error());
    }
    // A file that ends early leaves the inflater short of input, which it reports.
    consumed_ = *got == 0 ? compressed_size_ : consumed_ + *got;
    stream.next_in = reinterpret_cast<Bytef*>(input_.data());
    stream.avail_in = static_cast<uInt>(*got);
    return {};
}

std::expected<std::size_t, std::error_code> MemberDecoder::read(std::span<std::byte> out) {
    if (failure_) {
        return std::unexpected(failure_); // a failed member stays failed
    }
    if (out.empty() || finished_) {
        return 0;
    }
    auto got = method_ == 0 ? read_stored(out) : read_deflated(out);
    if (!got) {
        finished_ = true;
        failure_ = got.error();
    }
    return got;
}

// A decoder with the source it reads kept alive.
struct MemberReader::State {
    std::shared_ptr<ArchiveSource> source;
    MemberDecoder decoder;
};

MemberReader::MemberReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
MemberReader::MemberReader(MemberReader&&) noexcept = default;
MemberReader& MemberReader::operator=(MemberReader&&) noexcept = default;
MemberReader::~MemberReader() = default;

std::expected<std::size_t, std::error_code> MemberReader::read(std::span<std::byte> out) {
    return state_->decoder.read(out);
}

ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

std::expected<ZipArchive, ZipError> ZipArchive::open(File file) {
    auto source = ArchiveSource::load(std::move(file));
    if (!source) {
        return std::unexpected(io_error(source.error()));
    }
    return open(std::make_shared<ArchiveSource>(std::move(*source)));
}

std::expected<ZipArchive, ZipError> ZipArchive::open(std::shared_ptr<ArchiveSource> source) {
    auto found = find_end_record(source->window());
    if (!found) {
        return std::unexpected(invalid("could not find the end of central directory record"));
    }
    EndRecord end = *found;
    if (end.disk != 0 || end.central_disk != 0) {
        return std::unexpected(
            ZipError{ZipError::Kind::UnsupportedArchive, {}, "archives spanning disks", 0});
    }
    if (auto zip64 = apply_zip64(*source, end); !zip64) {
        return std::unexpected(io_error(zip64.error()));
    }
    if (auto bounds = check_directory_bounds(*source, end); !bounds) {
        return std::unexpected(bounds.error());
    }

    ZipArchive archive;
    archive.members_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(end.count, 4096)));
    std::uint64_t at = end.offset;
    if (end.count > 0) {
        source->expect(at, end.size);
    }
    std::vector<std::byte> extra;
    for (std::uint64_t i = 0; i < end.count; ++i) {
        std::byte header[46];
        if (auto read = source->read_exact(at, header); !read) {
            return std::unexpected(io_error(read.error()));
        }
        if (get32(header, 0) != 0x02014b50) {
            return std::unexpected(invalid("invalid central directory file header"));
        }
        const std::uint16_t name_length = get16(header, 28);
        const std::uint16_t extra_length = get16(header, 30);
        const std::uint16_t comment_length = get16(header, 32);
        at += 46;
        ZipMember member;
        member.raw_name.resize(name_length);
        if (auto read = source->read_exact(
                at, std::as_writable_bytes(std::span(member.raw_name.data(), name_length)));
            !read) {
            return std::unexpected(io_error(read.error()));
        }
        at += name_length;
        extra.resize(extra_length);
        if (auto read = source->read_exact(at, extra); !read) {
            return std::unexpected(io_error(read.error()));
        }
        at += extra_length + std::uint64_t{comment_length};
        if (!read_member_fields(header, extra, member)) {
            return std::unexpected(zip64_field_too_short());
        }
        archive.members_.push_back(std::move(member));
    }
    archive.data_offsets_.assign(archive.members_.size(), 0);
    archive.source_ = std::move(source);
    return archive;
}

std::expected<const ZipMember*, ZipError> ZipArchive::member(std::size_t index) {
    if (index >= members_.size()) {
        return std::unexpected(ZipError{ZipError::Kind::FileNotFound, {}, {}, 0});
    }
    const ZipMember& m = members_[index];
    if (data_offsets_[index] == 0) {
        auto data = locate_member_data(*source_, m.header_offset);
        if (!data) {
            return std::unexpected(data.error());
        }
        data_offsets_[index] = *data;
    }
    return &m;
}

std::expected<MemberReader, ZipError> ZipArchive::open_member(std::size_t index,
                                                              bool stop_at_declared_size) {
    auto found = member(index);
    if (!found) {
        return std::unexpected(found.error());
    }
    const ZipMember& m = **found;
    if (auto decodable = check_decodable(m); !decodable) {
        return std::unexpected(decodable.error());
    }
    auto decoder = MemberDecoder::make(*source_, m, data_offsets_[index], stop_at_declared_size);
    auto state = std::make_unique<MemberReader::State>(source_, std::move(decoder));
    return MemberReader(std::move(state));
}

} // namespace qbox

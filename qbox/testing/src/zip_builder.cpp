// Archive layout written here: local headers and data in member order, the central directory,
// then (for ZIP64) the ZIP64 end record and its locator, the end record, its comment and any
// trailing bytes. The stub, when present, comes first.
#include "qbox_testing/zip_builder.hpp"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace qbox_testing {

// The low byte goes first, so 0x1234 becomes the bytes 34 12. The braces build the string from two
// chars with a known length, so a zero byte stays in it as content.
std::string le16(std::uint16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// The cast to 16 bits drops the upper half, so the low half is written first: 0x04034b50 comes out
// as 50 4B 03 04.
std::string le32(std::uint32_t value) {
    return le16(static_cast<std::uint16_t>(value)) + le16(static_cast<std::uint16_t>(value >> 16));
}

std::string le64(std::uint64_t value) {
    return le32(static_cast<std::uint32_t>(value)) + le32(static_cast<std::uint32_t>(value >> 32));
}

// The size field counts `data` without these four leading bytes and has 16 bits, so `data` has to
// stay within 65535 bytes.
std::string extra_record(std::uint16_t id, std::string_view data) {
    return le16(id) + le16(static_cast<std::uint16_t>(data.size())) + std::string(data);
}

// The leading `::` picks zlib's function, which this one hides inside the namespace. Empty data
// gives 0.
std::uint32_t crc32(std::string_view data) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
    return static_cast<std::uint32_t>(crc);
}

std::string deflate(std::string_view data, int level, int strategy, int mem_level) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, mem_level, strategy) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // deflateBound gives the worst case for this length, so one call with Z_FINISH has room to end
    // the stream, and a result other than Z_STREAM_END is a failure.
    std::string out(deflateBound(&stream, data.size()) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int rc = ::deflate(&stream, Z_FINISH);
    // The state is freed before `rc` is looked at, so the throw below leaks nothing; total_out
    // lives in the struct itself and can still be read.
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) {
        throw std::runtime_error("deflate did not finish");
    }
    out.resize(stream.total_out);
    return out;
}

namespace {

constexpr std::uint32_t MAX32 = 0xFFFFFFFF;

std::string encode(const Member& member) {
    // A given `compressed` is written as it stands: neither the method nor `drop_compressed_tail`
    // changes it.
    if (member.compressed) {
        return *member.compressed;
    }
    std::string out = member.method == DEFLATED ? deflate(member.data) : member.data;
    // The minimum keeps the subtraction from wrapping: dropping 4 bytes of a 3-byte encoding
    // leaves an empty one.
    out.resize(out.size() - std::min(out.size(), member.drop_compressed_tail));
    return out;
}

} // namespace

// Grows the local part and the directory side by side, because a directory header records the
// offset its member got in `body`. The closing records follow the loop, since they need the
// finished sizes of both.
std::string Archive::bytes() const {
    std::string body;
    std::string central;
    // With a 5000-byte stub and the default, the first member is recorded at 0 though it lies at
    // 5000; counting from the file start records 5000.
    const std::uint64_t base = offsets_from_file_start ? stub.size() : 0;
    for (const Member& m : members) {
        const std::string data = encode(m);
        const std::uint32_t crc = m.crc32.value_or(crc32(m.data));
        const std::uint64_t size = m.declared_size.value_or(m.data.size());
        const std::uint64_t csize = m.declared_compressed_size.value_or(data.size());
        // Taken before the header is appended. Without a local header it is the place of the data
        // itself, where a reader finds no signature.
        const std::uint64_t offset = base + body.size();
        std::uint16_t flags = 0;
        if (m.encrypted) {
            flags |= 1;
        }
        if (m.data_descriptor) {
            flags |= 8;
        }
        if (m.utf8) {
            flags |= 0x0800;
        }
        const std::uint16_t needed = m.zip64 ? 45 : 20;
        const std::string& local_name = m.local_name ? *m.local_name : m.name;

        std::string local_extra = m.local_extra;
        std::string central_extra = m.central_extra;
        if (m.zip64) {
            // The local field holds the two sizes, 4 + 16 = 20 bytes; the central one adds the
            // offset, 28 bytes. The order is fixed by the format, and all ones in the header's
            // 32-bit places send the reader here.
            local_extra = extra_record(1, le64(size) + le64(csize)) + local_extra;
            central_extra =
                extra_record(1, le64(size) + le64(csize) + le64(offset)) + central_extra;
        }
        const bool descriptor = m.data_descriptor;
        auto narrow = [&](std::uint64_t v) {
            return m.zip64 ? MAX32 : static_cast<std::uint32_t>(v);
        };
        if (!m.no_local_header) {
            // With a descriptor the checksum and sizes are zero here and follow the data instead.
            // The directory header below carries them in either case.
            body += le32(0x04034b50) + le16(needed) + le16(flags) + le16(m.method) + le16(0) +
                    le16(0x21) + le32(descriptor ? 0 : crc) + le32(descriptor ? 0 : narrow(csize)) +
                    le32(descriptor ? 0 : narrow(size)) +
                    le16(static_cast<std::uint16_t>(local_name.size())) +
                    le16(static_cast<std::uint16_t>(local_extra.size())) + local_name + local_extra;
        }
        body += data;
        if (descriptor) {
            body += le32(0x08074b50) + le32(crc) + le32(narrow(csize)) + le32(narrow(size));
        }
        const std::uint16_t made_by = static_cast<std::uint16_t>((m.host_system << 8) | 63);
        // The directory uses `name` even when the local header was given another. The declared
        // sizes and checksum go in unchecked, which is how a test makes them lie.
        central += le32(0x02014b50) + le16(made_by) + le16(needed) + le16(flags) + le16(m.method) +
                   le16(0) + le16(0x21) + le32(crc) + le32(narrow(csize)) + le32(narrow(size)) +
                   le16(static_cast<std::uint16_t>(m.name.size())) +
                   le16(static_cast<std::uint16_t>(central_extra.size())) +
                   le16(static_cast<std::uint16_t>(m.comment.size())) + le16(0) + le16(0) +
                   le32(m.external_attributes) + le32(narrow(offset)) + m.name + central_extra +
                   m.comment;
    }

    std::string out = stub + body;
    const std::uint64_t central_at = base + body.size();
    out += central;
    const std::uint64_t count = members.size();
    const bool z64 = zip64 != Zip64End::None;
    if (z64) {
        // The locator's offset counts from the same origin as the members' offsets.
        const std::uint64_t record_at = base + body.size() + central.size();
        // The record is 56 bytes long and its size field leaves out the first 12, hence 44.
        out += le32(zip64 == Zip64End::BadRecord ? 0x06064b51 : 0x06064b50) + le64(44) + le16(45) +
               le16(45) + le32(0) + le32(0) + le64(count) +
               le64(zip64_total_entries.value_or(count)) + le64(central.size()) +
               le64(zip64_central_offset.value_or(central_at));
        if (zip64 != Zip64End::RecordNoLocator) {
            out += le32(0x07064b50) + le32(0) + le64(record_at) + le32(1);
        }
    }
    // An override wins; otherwise a ZIP64 ending writes all ones, which point the reader to the
    // ZIP64 record, and a plain one writes the real value.
    auto field16 = [&](std::optional<std::uint16_t> v, std::uint64_t real) {
        return v ? *v : (z64 ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(real));
    };
    auto field32 = [&](std::optional<std::uint32_t> v, std::uint64_t real) {
        return v ? *v : (z64 ? MAX32 : static_cast<std::uint32_t>(real));
    };
    out += le32(0x06054b50) + le16(disk_number.value_or(0)) + le16(central_disk.value_or(0)) +
           le16(field16(entries_on_disk, count)) + le16(field16(total_entries, count)) +
           le32(field32(central_size, central.size())) + le32(field32(central_offset, central_at)) +
           le16(comment_length.value_or(static_cast<std::uint16_t>(comment.size()))) + comment +
           trailing;
    return out;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the buffer, so a write that fails late is seen too. A file that could
    // not be opened ends in the same throw.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string tabulet_text(std::string_view content_name, std::string_view more,
                         std::string_view version) {
    std::string text = "quirebox_version = \"";
    text += version;
    text += "\"\n";
    // These lines stand before the `[content]` header, so their keys are top-level ones; after it
    // `pages = 3` would become `content.pages`.
    text += more;
    if (!more.empty() && more.back() != '\n') {
        text += '\n';
    }
    text += "\n[content]\nfile = \"";
    text += content_name;
    text += "\"\n";
    return text;
}

Archive container(std::string_view tabulet, std::string_view content_name, std::string_view content,
                  ContainerOptions options) {
    Member tab{.name = "quirebox.tabulet.toml",
               .data = std::string(tabulet),
               .method = options.tabulet_method,
               .external_attributes = UNIX_REGULAR};
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and not
    // count as 0x80 or more.
    Member body{.name = std::string(content_name),
                .data = std::string(content),
                .method = options.content_method,
                .utf8 = std::any_of(content_name.begin(), content_name.end(),
                                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
                .external_attributes = UNIX_REGULAR};
    Archive archive;
    if (options.tabulet_first) {
        archive.members = {tab, body};
    } else {
        archive.members = {body, tab};
    }
    return archive;
}

void write_container(const std::filesystem::path& path, std::string_view tabulet,
                     std::string_view content_name, std::string_view content,
                     ContainerOptions options) {
    write_file(path, container(tabulet, content_name, content, options).bytes());
}

} // namespace qbox_testing

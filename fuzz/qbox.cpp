// Arbitrary bytes as a container file: read_tabulet and open_container must give a document, a
// container or a ContainerError, and reading an opened container's content member must end.
//
// Raw bytes rarely get past the CRC-32 of the Tabulet member, so an input that starts with "B"
// is instead taken apart as Tabulet text, member name and content (separated by NUL bytes, then
// an options byte) and written into a sound archive first: that reaches the TOML parse, the key
// checks and the content member rules. An input that starts with "Z" is a raw deflate stream
// (after two bytes of output room) for libdeflate, whose output must be zlib's.
#include "qbox/container.hpp"
#include "qbox_testing/zip_builder.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

qbox::File file_of(const std::uint8_t* data, std::size_t size) {
    static const int fd = [] {
        const int created = ::memfd_create("qbox-fuzz", MFD_CLOEXEC);
        if (created < 0) {
            std::abort();
        }
        return created;
    }();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    const int copy = ::dup(fd);
    if (copy < 0) {
        std::abort();
    }
    return qbox::File(copy);
}

std::string built_archive(std::string_view input) {
    std::string_view parts[3];
    for (std::string_view& part : parts) {
        const std::size_t end = std::min(input.find('\0'), input.size());
        part = input.substr(0, end);
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    const unsigned options = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
    qbox_testing::ContainerOptions how;
    how.tabulet_method = (options & 1) ? qbox_testing::DEFLATED : qbox_testing::STORED;
    how.content_method = (options & 2) ? qbox_testing::DEFLATED : qbox_testing::STORED;
    how.tabulet_first = (options & 4) == 0;
    qbox_testing::Archive archive = qbox_testing::container(parts[0], parts[1], parts[2], how);
    if (options & 8) {
        archive.members[1].utf8 = !archive.members[1].utf8;
    }
    if (options & 16) {
        archive.members[1].external_attributes = qbox_testing::UNIX_DIRECTORY;
    }
    if (options & 32) {
        archive.members.push_back(archive.members[options & 64 ? 0 : 1]);
    }
    return archive.bytes();
}

int fuzz_archive(const std::uint8_t* data, std::size_t size);

// Wherever libdeflate's whole-buffer decoder, which the reader tries first, and zlib both
// finish, they must finish with the same bytes in the same room. libdeflate also takes Huffman
// codes that do not fill their code space, which zlib refuses; the member's checksum then
// decides, as it does for any data.
int fuzz_inflate(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t room = data[0] | (std::size_t{data[1]} << 8);
    std::vector<std::byte> quick(room);
    static libdeflate_decompressor* const decompressor = libdeflate_alloc_decompressor();
    std::size_t used = 0;
    std::size_t written = 0;
    if (libdeflate_deflate_decompress_ex(decompressor, data + 2, size - 2, quick.data(), room,
                                         &used, &written) != LIBDEFLATE_SUCCESS) {
        return 0;
    }
    const std::optional<std::size_t> n = written;
    std::vector<Bytef> reference(room + 1);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        std::abort();
    }
    z.next_in = const_cast<Bytef*>(data + 2);
    z.avail_in = static_cast<uInt>(size - 2);
    z.next_out = reference.data();
    z.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&z, Z_FINISH);
    const std::size_t produced = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        return 0;
    }
    if (produced != *n ||
        (produced != 0 && std::memcmp(reference.data(), quick.data(), produced) != 0)) {
        std::abort();
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && data[0] == 'Z') {
        return fuzz_inflate(data + 1, size - 1);
    }
    if (size > 0 && data[0] == 'B') {
        const std::string bytes =
            built_archive(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
        return fuzz_archive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    return fuzz_archive(data, size);
}

namespace {

// The errors that only a full open reports: the key and content member rules that come after
// everything read_tabulet checks.
bool is_key_stage(const qbox::ContainerError& error) {
    using E = qbox::ContainerError;
    return std::holds_alternative<E::MissingKey>(error.kind) ||
           std::holds_alternative<E::NotAString>(error.kind) ||
           std::holds_alternative<E::BadContentName>(error.kind) ||
           std::holds_alternative<E::ContentMissing>(error.kind) ||
           std::holds_alternative<E::ContentRepeated>(error.kind) ||
           std::holds_alternative<E::ContentNotRegular>(error.kind);
}

int fuzz_archive(const std::uint8_t* data, std::size_t size) {
    auto scanned = qbox::read_tabulet(file_of(data, size), qbox::TABULET_LIMIT);
    auto small = qbox::read_tabulet(file_of(data, size), 64);
    if (!small) {
        (void)small.error().text();
    }
    auto container = qbox::open_container(file_of(data, size));
    // The scan reads the archive its own way but must come to the same verdict as a full open,
    // up to the key and content member rules that only a full open applies.
    if (!scanned) {
        if (container || container.error().text() != scanned.error().text()) {
            std::abort();
        }
    } else if (!container && !is_key_stage(container.error())) {
        std::abort();
    } else if (container &&
               tomldoc::to_string(container->tabulet) != tomldoc::to_string(*scanned)) {
        std::abort();
    }
    if (!container) {
        (void)container.error().text();
        return 0;
    }
    (void)qbox::display_member_name(container->content_file);
    if (container->content_index) {
        auto reader = container->archive.open_member(*container->content_index, true);
        if (reader) {
            std::byte chunk[8192];
            for (;;) {
                auto got = reader->read(chunk);
                if (!got || *got == 0) {
                    break;
                }
            }
        }
    }
    return 0;
}

} // namespace

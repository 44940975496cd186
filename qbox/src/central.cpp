// The container's structural rules on top of ZIP: one disk, the end record ends the file, and
// no member renames itself through a Unicode Path extra field. The central directory is read
// here with exact reads, independently of the ZIP reader, so that these rules see the names
// exactly as stored; the scan's walk shares the same reading of each header.
#include "qbox/central.hpp"

#include "central_detail.hpp"
#include "source.hpp"

#include "textkit/utf8.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace qbox {

namespace {

// Leaves the error code empty, so the message alone carries the reason. `from_central` in the
// container code turns such an error into "not a readable ZIP archive" with this text.
CentralError structure(std::string message) {
    return CentralError{{}, std::move(message)};
}
CentralError io(std::error_code code) {
    return CentralError{code, {}};
}

// The upper half of IBM code page 437.
constexpr std::array<char16_t, 128> CP437_HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

} // namespace

// Gives the walk, a template in the shared header, a way to build an i/o error whose maker is
// local to this translation unit.
CentralError directory_io_error(std::error_code code) {
    return io(code);
}

CentralError directory_ends_early() {
    return structure("the central directory ends before it says it does");
}

std::expected<void, CentralError> check_extra_field(std::span<const std::byte> extra) {
    // A record whose data runs past the end of the field still has its ID tested.
    for (std::size_t pos = 0; pos + 4 <= extra.size();) {
        // Each record is a two-byte ID, a two-byte data length and the data. One to three bytes
        // left over at the end cannot hold that head, so the loop condition ignores them.
        const std::uint16_t id = get16(extra, pos);
        if (id == 0x7075) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%#06x", id);
            return std::unexpected(
                structure(std::string("a member carries extra field ") + hex +
                          ", which replaces the name recorded for it; a container's members "
                          "are named once (SPEC 2.1)"));
        }
        // Steps over the head and the data: a record with 5 bytes of data moves `pos` by 9. The
        // step is at least 4, so the loop ends even on records of length zero.
        pos += 4 + std::size_t{get16(extra, pos + 2)};
    }
    return {};
}

// Runs in a fixed order, so an archive that breaks several rules reports the first: record
// present, entry counts equal, disk numbers zero, record ending the file, and last the ZIP64
// values. Callers get a record that has passed all of these.
std::expected<EndRecord, CentralError> check_end_record(ArchiveSource& source) {
    const auto window = source.window();
    const std::uint64_t length = source.length();
    auto found = find_end_record(window);
    if (!found) {
        return std::unexpected(structure("no end of central directory record"));
    }
    EndRecord end = *found;
    if (end.entries_on_disk != end.total_entries) {
        return std::unexpected(structure(
            "the end of central directory record says " + std::to_string(end.entries_on_disk) +
            " entries on this disk and " + std::to_string(end.total_entries) +
            " in total; a container is a single-disk archive"));
    }
    if (end.disk != 0 || end.central_disk != 0) {
        return std::unexpected(
            structure("the archive is split across disks; a container is a single-disk archive"));
    }
    // The fixed part of the record is 22 bytes and the comment follows it. `position` counts from
    // the start of the window, so with a window of 100 bytes and no comment the record must start
    // at 78. The message below adds `window_start()` to give a count from the start of the file.
    const std::uint64_t ends_at = end.position + 22 + std::uint64_t{end.comment_length};
    if (ends_at != window.size()) {
        return std::unexpected(structure(
            "the end of central directory record does not end the file: it accounts for " +
            std::to_string(source.window_start() + ends_at) + " bytes of " +
            std::to_string(length)));
    }
    // This comes after the disk and length checks because it changes `end`; those checks judge the
    // values of the plain end record.
    if (auto zip64 = apply_zip64(source, end); !zip64) {
        return std::unexpected(io(zip64.error()));
    }
    return end;
}

std::expected<std::vector<CentralEntry>, CentralError>
read_central_directory(ArchiveSource& source) {
    auto end = check_end_record(source);
    if (!end) {
        return std::unexpected(std::move(end.error()));
    }
    std::vector<CentralEntry> entries;
    if (end->count > 0) {
        // The count comes from the archive and may be far larger than the directory really is, so
        // the room reserved in advance stops at 4096 entries. A longer directory makes the vector
        // grow as headers are actually read.
        entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(end->count, 4096)));
    }
    auto walked = walk_central_directory(
        source, *end, [&](const CentralHeader& header) -> std::expected<void, CentralError> {
            // The header's name is a view that lasts until the next header is read, so the entry
            // needs its own copy.
            entries.push_back(CentralEntry{std::string(header.name), header.utf8_flag()});
            return {};
        });
    if (!walked) {
        return std::unexpected(std::move(walked.error()));
    }
    return entries;
}

std::expected<std::vector<CentralEntry>, CentralError> read_central_directory(const File& file) {
    // The source owns its descriptor; a duplicate leaves the caller's file open.
    const int fd = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return std::unexpected(io({errno, std::system_category()}));
    }
    auto source = ArchiveSource::load(File(fd));
    if (!source) {
        return std::unexpected(io(source.error()));
    }
    return read_central_directory(*source);
}

// With the UTF-8 flag the stored bytes must equal `text` and be valid. Without it each stored byte
// is one code page 437 character, compared with one decoded character of `text`: byte 0x82 maps to
// U+00E9 and so matches the two bytes C3 A9, moving `at` by 2.
bool entry_name_is(const CentralEntry& entry, std::string_view text) {
    const std::string& raw = entry.raw_name;
    if (entry.utf8_flag) {
        return raw == text && textkit::is_valid(raw);
    }
    std::size_t at = 0;
    for (unsigned char byte : raw) {
        if (at >= text.size()) {
            return false;
        }
        const textkit::Decoded c = textkit::decode_front(text.substr(at));
        const char32_t expected = byte < 0x80 ? char32_t{byte} : char32_t{CP437_HIGH[byte - 0x80]};
        if (!c.valid || c.code != expected) {
            return false;
        }
        at += c.length;
    }
    // The stored name is used up here; a `text` with characters left over is longer and does not
    // match.
    return at == text.size();
}

} // namespace qbox

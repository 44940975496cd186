// What the structure checks share with the rest of the library: the end record's checks and the
// walk over the central directory, which the scan also uses to read each header once for both
// the structure rules and the ZIP reader.
#pragma once

#include "qbox/central.hpp"

#include "source.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qbox {

[[nodiscard]] std::expected<std::vector<CentralEntry>, CentralError>
read_central_directory(ArchiveSource& source);

// Finds the end record and applies its checks, then the ZIP64 values.
[[nodiscard]] std::expected<EndRecord, CentralError> check_end_record(ArchiveSource& source);

// One central directory file header as the walk read it; the views last until the next one.
struct CentralHeader {
    std::span<const std::byte> fixed; // the 46 fixed bytes
    std::string_view name;
    std::span<const std::byte> extra;

    bool utf8_flag() const { return (get16(fixed, 8) & 0x0800) != 0; }
};

[[nodiscard]] CentralError directory_io_error(std::error_code code);
[[nodiscard]] CentralError directory_ends_early();
// The structure rule on one header's extra field: no Unicode Path record.
[[nodiscard]] std::expected<void, CentralError> check_extra_field(std::span<const std::byte> extra);

// Reads the `end.count` headers of the directory in order, applying the structure rules to
// each, and hands every header that passes them to `each`, which may stop the walk with an
// error of its own. Names and extra fields in the end window are not copied.
template <class Each>
[[nodiscard]] std::expected<void, CentralError>
walk_central_directory(ArchiveSource& source, const EndRecord& end, Each&& each) {
    if (end.offset > static_cast<std::uint64_t>(INT64_MAX)) {
        // The seek to the directory itself fails, whatever the count.
        return std::unexpected(
            directory_io_error(std::make_error_code(std::errc::invalid_argument)));
    }
    std::uint64_t at = end.offset;
    if (end.count > 0) {
        source.expect(at, end.size);
    }
    std::string name_copy;
    std::vector<std::byte> extra_copy;
    for (std::uint64_t i = 0; i < end.count; ++i) {
        std::byte fixed[46];
        if (auto read = source.read_exact(at, fixed); !read) {
            return std::unexpected(directory_io_error(read.error()));
        }
        at += 46;
        if (get32(fixed, 0) != 0x02014b50) {
            return std::unexpected(directory_ends_early());
        }
        const std::uint16_t name_length = get16(fixed, 28);
        const std::uint16_t extra_length = get16(fixed, 30);
        const std::uint16_t comment_length = get16(fixed, 32);

        CentralHeader header{fixed, {}, {}};
        if (auto held = source.window_view(at, name_length)) {
            header.name = {reinterpret_cast<const char*>(held->data()), held->size()};
        } else {
            name_copy.resize(name_length);
            if (auto read = source.read_exact(
                    at, std::as_writable_bytes(std::span(name_copy.data(), name_length)));
                !read) {
                return std::unexpected(directory_io_error(read.error()));
            }
            header.name = name_copy;
        }
        at += name_length;
        if (auto held = source.window_view(at, extra_length)) {
            header.extra = *held;
        } else {
            extra_copy.resize(extra_length);
            if (auto read = source.read_exact(at, extra_copy); !read) {
                return std::unexpected(directory_io_error(read.error()));
            }
            header.extra = extra_copy;
        }
        at += extra_length;
        if (auto checked = check_extra_field(header.extra); !checked) {
            return checked;
        }
        at += comment_length;
        if (auto taken = each(header); !taken) {
            return taken;
        }
    }
    return {};
}

} // namespace qbox

// Scratch directories and files for the qbox tests.
#pragma once

#include "qbox/file.hpp"
#include "qbox/zip.hpp"
#include "qbox_testing/zip_builder.hpp"
#include "scratch/scratch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace qbox_tests {

// Puts archive bytes on disk and reads members back: open_bytes writes them through a TempDir and
// opens the result, and read_through drains a member reader obtained from such an archive into one
// string. The directory object is passed in, so the caller decides how long it lives.
class TempDir {
  public:
    const std::filesystem::path& path() const { return folder_.path(); }

    std::filesystem::path write(std::string_view name, std::string_view bytes) const {
        auto path = folder_ / name;
        qbox_testing::write_file(path, bytes);
        return path;
    }

    // Names in the directory, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
            out.push_back(entry.path().filename().string());
        }
        // Directory iteration order is unspecified, so without the sort comparisons against a
        // fixed list could vary.
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    scratch::Folder folder_{"qbox-test"};
};

// The file name is fixed, so a second call with the same directory writes to the same path.
// Failure to open throws.
inline qbox::File open_bytes(const TempDir& dir, std::string_view bytes) {
    auto file = qbox::File::open(dir.write("archive.zip", bytes));
    if (!file) {
        throw std::runtime_error("cannot open the scratch archive");
    }
    return std::move(*file);
}

// Everything a member reader gives, read `chunk` bytes at a time, or its first error.
[[nodiscard]] inline std::expected<std::string, std::error_code>
read_through(qbox::MemberReader& reader, std::size_t chunk) {
    std::string out;
    std::string buffer(chunk, '\0');
    for (;;) {
        auto got = reader.read(std::as_writable_bytes(std::span(buffer)));
        if (!got) {
            // Text gathered before the error is dropped.
            return std::unexpected(got.error());
        }
        if (*got == 0) {
            return out;
        }
        // A short read leaves older bytes behind: with a chunk of 7 and 2 bytes read, only the
        // first 2 count.
        out.append(buffer, 0, *got);
    }
}

} // namespace qbox_tests

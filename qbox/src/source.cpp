// The archive file's first bytes, its end window and the read-ahead buffer for the rest.
#include "source.hpp"

#include <algorithm>
#include <cstring>
#include <fcntl.h>

namespace qbox {

namespace {

constexpr std::size_t READ_AHEAD = 65536;
// The most that expect() reads at once: a central directory of some thousands of members.
constexpr std::uint64_t EXPECT_MOST = 256 * 1024;

std::uint64_t align_down(std::uint64_t offset) {
    return offset / PAGE * PAGE;
}

// Where a file longer than the first read has its first end window: at least TAIL_READ bytes,
// from a page boundary, so that the read takes whole pages.
std::uint64_t first_window_start(std::uint64_t length) {
    return length > TAIL_READ ? align_down(length - TAIL_READ) : 0;
}

// Whether the end record search gives the same answer in `window`, which starts at `start`, as
// in the widest window: the nearest record to the end is in it, and so are the 20 bytes before
// it, where a ZIP64 locator would be.
// The file's length; a FIFO or a socket, which cannot seek, is refused as its reads would be.
std::expected<std::uint64_t, std::error_code> length_of(const File& file) {
    auto length = file.size();
    if (!length && length.error() == std::errc::invalid_seek) {
        return std::unexpected(make_error_code(FileError::NotRegularFile));
    }
    return length;
}

bool holds_end_record(std::span<const std::byte> window, std::uint64_t start) {
    auto end = find_end_record(window);
    return end && (end->position >= 20 || start == 0);
}

} // namespace

std::expected<ArchiveSource, std::error_code>
ArchiveSource::load(File file, std::vector<std::byte>* buffer, Access access, bool likely_long) {
    // The head comes first in the storage, and a longer file's window after it.
    constexpr std::size_t MOST = HEAD_READ + END_WINDOW;
    ArchiveSource source;
    std::byte* storage;
    if (buffer != nullptr) {
        if (buffer->size() < MOST) {
            buffer->resize(MOST);
        }
        storage = buffer->data();
    } else {
        source.owned_ = std::make_unique_for_overwrite<std::byte[]>(MOST);
        storage = source.owned_.get();
    }
    // Of a file likely to be long the length comes first, so that the first read can be one
    // page and the end window's read is under way beside it; any other file is read from its
    // start at once, which for a small one is the whole of its reading.
    std::optional<std::uint64_t> known;
    std::size_t head = HEAD_READ;
    bool hinted = false;
    if (likely_long) {
        auto length = length_of(file);
        if (!length) {
            return std::unexpected(length.error());
        }
        known = *length;
        if (*length > HEAD_READ) {
            // Hints only: a file system that takes neither reads the same bytes.
            if (access == Access::Random) {
                ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_RANDOM);
            }
            const std::uint64_t tail_start = first_window_start(*length);
            ::posix_fadvise(file.fd(), static_cast<off_t>(tail_start),
                            static_cast<off_t>(*length - tail_start), POSIX_FADV_WILLNEED);
            hinted = true;
            // The first page holds the first local header, and a small Tabulet when it comes
            // first; more of it would be content.
            head = static_cast<std::size_t>(PAGE);
        }
    }
    auto got = file.read_once_at(0, {storage, head});
    if (!got) {
        return std::unexpected(got.error());
    }
    if (*got < head) {
        source.length_ = *got;
        source.window_ = storage;
        source.window_size_ = *got;
        source.file_ = std::move(file);
        return source;
    }
    auto length = known && *known > HEAD_READ
                      ? std::expected<std::uint64_t, std::error_code>(*known)
                      : length_of(file);
    if (!length) {
        return std::unexpected(length.error());
    }
    if (access == Access::Random && !hinted) {
        ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_RANDOM);
    }
    source.length_ = *length;
    source.head_ = storage;
    source.head_size_ = static_cast<std::size_t>(std::min<std::uint64_t>(head, *length));
    source.window_ = storage + HEAD_READ;
    std::size_t size = static_cast<std::size_t>(*length - first_window_start(*length));
    if (auto read = file.read_exact_at(*length - size, {source.window_, size}); !read) {
        return std::unexpected(read.error());
    }
    source.window_size_ = size;
    if (!holds_end_record(source.window(), source.window_start())) {
        const std::size_t widest = static_cast<std::size_t>(std::min(*length, END_WINDOW));
        if (widest > size) {
            if (auto read = file.read_exact_at(*length - widest, {source.window_, widest}); !read) {
                return std::unexpected(read.error());
            }
            source.window_size_ = widest;
        }
    }
    source.file_ = std::move(file);
    return source;
}

void ArchiveSource::expect(std::uint64_t offset, std::uint64_t size) {
    const std::uint64_t start = window_start();
    if (size == 0 || offset >= start || window_view(offset, size)) {
        return;
    }
    if (offset >= ahead_start_ && offset - ahead_start_ < ahead_.size() &&
        std::min(size, start - offset) <= ahead_.size() - (offset - ahead_start_)) {
        return; // held already
    }
    const std::uint64_t end = std::min(start, offset + std::min(size, EXPECT_MOST));
    ahead_.resize(static_cast<std::size_t>(end - offset));
    auto got = file_.read_at(offset, ahead_);
    ahead_start_ = offset;
    ahead_.resize(got ? *got : 0);
}

std::optional<std::span<const std::byte>> ArchiveSource::window_view(std::uint64_t offset,
                                                                     std::uint64_t size) const {
    const std::uint64_t start = window_start();
    // Comparing by subtraction keeps a huge size from wrapping offset + size past the check;
    // offset <= length_ must be tested first so that the subtraction cannot wrap either.
    if (offset >= start && offset <= length_ && size <= length_ - offset) {
        return window().subspan(offset - start, size);
    }
    if (offset <= head_size_ && size <= head_size_ - offset) {
        return std::span<const std::byte>(head_ + offset, size);
    }
    return std::nullopt;
}

std::expected<std::size_t, std::error_code> ArchiveSource::read_some(std::uint64_t offset,
                                                                     std::span<std::byte> out) {
    if (out.empty()) {
        return 0;
    }
    if (auto held = window_view(offset, out.size())) {
        std::memcpy(out.data(), held->data(), out.size());
        return out.size();
    }
    if (offset >= ahead_start_ && offset - ahead_start_ < ahead_.size()) {
        // Serve what the read-ahead holds; a read running past it continues from the file.
        const std::size_t from = static_cast<std::size_t>(offset - ahead_start_);
        const std::size_t n = std::min(out.size(), ahead_.size() - from);
        std::memcpy(out.data(), ahead_.data() + from, n);
        if (n == out.size()) {
            return n;
        }
        auto rest = read_some(offset + n, out.subspan(n));
        if (!rest) {
            return std::unexpected(rest.error());
        }
        return n + *rest;
    }
    if (out.size() >= READ_AHEAD) {
        return file_.read_at(offset, out);
    }
    // Fill the read-ahead buffer from `offset` to a page boundary, stopping where the window
    // begins. It starts small (a local header and a small Tabulet) and grows while reads keep
    // missing it.
    const std::uint64_t least = offset + std::max<std::uint64_t>(ahead_size_, out.size());
    std::uint64_t end = (least + PAGE - 1) / PAGE * PAGE;
    ahead_size_ = std::min(ahead_size_ * 2, READ_AHEAD);
    if (offset < window_start()) {
        end = std::min(end, std::max(window_start(), offset + out.size()));
    }
    end = std::min(end, std::max(length_, offset + out.size()));
    ahead_.resize(static_cast<std::size_t>(end - offset));
    auto got = file_.read_at(offset, ahead_);
    if (!got) {
        ahead_.clear();
        return std::unexpected(got.error());
    }
    ahead_.resize(*got);
    ahead_start_ = offset;
    const std::size_t n = std::min(out.size(), ahead_.size());
    std::memcpy(out.data(), ahead_.data(), n);
    return n;
}

std::expected<void, std::error_code> ArchiveSource::read_exact(std::uint64_t offset,
                                                               std::span<std::byte> out) {
    auto got = read_some(offset, out);
    if (!got) {
        return std::unexpected(got.error());
    }
    if (*got != out.size()) {
        return std::unexpected(make_error_code(FileError::UnexpectedEof));
    }
    return {};
}

std::optional<EndRecord> find_end_record(std::span<const std::byte> window) {
    if (window.size() < 22) {
        return std::nullopt;
    }
    for (std::size_t p = window.size() - 22 + 1; p-- > 0;) {
        if (get32(window, p) != 0x06054b50) {
            continue;
        }
        EndRecord end;
        end.position = p;
        end.disk = get16(window, p + 4);
        end.central_disk = get16(window, p + 6);
        end.entries_on_disk = get16(window, p + 8);
        end.total_entries = get16(window, p + 10);
        end.central_size = get32(window, p + 12);
        end.size = end.central_size;
        end.offset = get32(window, p + 16);
        end.comment_length = get16(window, p + 20);
        end.count = end.total_entries;
        return end;
    }
    return std::nullopt;
}

std::expected<void, std::error_code> apply_zip64(ArchiveSource& source, EndRecord& end) {
    const auto window = source.window();
    const std::size_t p = end.position;
    const bool asks =
        end.central_size == 0xFFFFFFFF || end.entries_on_disk == 0xFFFF || end.offset == 0xFFFFFFFF;
    if (!asks || p < 20 || get32(window, p - 20) != 0x07064b50) {
        return {};
    }
    std::byte record[56];
    if (auto read = source.read_exact(get64(window, p - 12), record); !read) {
        return std::unexpected(read.error());
    }
    if (get32(record, 0) == 0x06064b50) {
        end.count = get64(record, 32);
        end.size = get64(record, 40);
        end.offset = get64(record, 48);
    }
    return {};
}

} // namespace qbox

// The owned descriptor and the library's own i/o error conditions.
#include "qbox/file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qbox {

namespace {

// Error codes compare equal only when value and category both match, so these values may coincide
// with `errno` numbers without being mistaken for them.
class FileErrorCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "qbox"; }
    std::string message(int value) const override {
        // Undoes the cast in `make_error_code`; each `FileError` needs a case here to have a text
        // of its own.
        switch (static_cast<FileError>(value)) {
        case FileError::UnexpectedEof:
            return "unexpected end of file";
        case FileError::InvalidChecksum:
            return "Invalid checksum";
        case FileError::CorruptDeflate:
            return "corrupt deflate stream";
        case FileError::IncompleteDeflate:
            return "incomplete deflate stream";
        case FileError::PastDeclaredSize:
            return "member data runs past its declared size";
        case FileError::NotRegularFile:
            return "not a regular file";
        }
        // An error code can be built from any integer, so a value without a case still needs an
        // answer.
        return "unknown error";
    }
};

// Must run straight after the failed call, before anything else can change `errno`.
std::error_code last_error() {
    return {errno, std::system_category()};
}

// A positioned read fails so only on what is not a regular file.
std::error_code last_read_error() {
    // `pread` gives ESPIPE for a pipe and EISDIR for a directory. `open_listed_at` does not check
    // the type, so for its descriptors this is where such a file is recognised.
    if (errno == ESPIPE || errno == EISDIR) {
        return make_error_code(FileError::NotRegularFile);
    }
    return last_error();
}

} // namespace

// Categories are compared by address, so there must be just one instance; it is created on first
// use.
const std::error_category& file_error_category() noexcept {
    static const FileErrorCategory category;
    return category;
}

std::error_code make_error_code(FileError error) noexcept {
    return {static_cast<int>(error), file_error_category()};
}

namespace {

// O_NONBLOCK keeps a FIFO from blocking the open until a writer comes; on a regular file it
// changes nothing, so it stays set. The type is checked on the descriptor itself, which is what
// will be read, not on the name, which may point elsewhere by now.
constexpr int UNTRUSTED_READ = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Takes ownership of `fd`. A negative value means the open failed, and `errno` must still be the
// one that open left.
std::expected<File, std::error_code> checked_regular(int fd) {
    if (fd < 0) {
        return std::unexpected(last_error());
    }
    // From here on the `File` owns the descriptor, so each failing return below closes it.
    File file(fd);
    struct stat meta {};
    if (::fstat(fd, &meta) != 0) {
        // The code is copied from `errno` before `file` is destroyed, whose close could overwrite
        // it.
        return std::unexpected(last_error());
    }
    if (!S_ISREG(meta.st_mode)) {
        return std::unexpected(make_error_code(FileError::NotRegularFile));
    }
    return file;
}

} // namespace

// Follows symbolic links and accepts only a regular file at the end of them. An open interrupted
// by a signal is tried again.
std::expected<File, std::error_code> File::open(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), UNTRUSTED_READ);
    } while (fd < 0 && errno == EINTR);
    return checked_regular(fd);
}

// A relative `name` is resolved from the `directory` descriptor rather than the working directory.
// A link as the last component is followed, unlike in `open_listed_at`.
std::expected<File, std::error_code> File::open_at(int directory, const char* name) {
    int fd;
    do {
        fd = ::openat(directory, name, UNTRUSTED_READ);
    } while (fd < 0 && errno == EINTR);
    return checked_regular(fd);
}

// A symbolic link as the last component makes the open fail. The type is not checked, so the
// result may be a directory or a FIFO, which shows up as `NotRegularFile` only when it is read.
std::expected<File, std::error_code> File::open_listed_at(int directory, const char* name) {
    int fd;
    do {
        fd = ::openat(directory, name, UNTRUSTED_READ | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::unexpected(last_error());
    }
    return File(fd);
}

// Without the self-check, `close()` would give up the very descriptor that is about to be taken
// over.
File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

File::~File() {
    close();
}

// The caller must now close the descriptor; the -1 left behind keeps the destructor from doing so
// too.
int File::release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

// Setting -1 makes a second call do nothing, which matters because the number may by then belong
// to another open file.
void File::close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::expected<std::uint64_t, std::error_code> File::size() const {
    // A seek to the end answers for every kind of file, and with less work than fstat: nothing
    // reads the descriptor's position, since every read is positioned.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    // A pipe cannot seek, and its error is passed on as the system gave it, not turned into
    // `NotRegularFile` as a read would do.
    if (end < 0) {
        return std::unexpected(last_error());
    }
    return static_cast<std::uint64_t>(end);
}

// Repeats `pread` until `out` is full or the file ends, so a short count means the end and is no
// error. Asking for 20 bytes at offset 90 of a 100-byte file returns 10.
std::expected<std::size_t, std::error_code> File::read_at(std::uint64_t offset,
                                                          std::span<std::byte> out) const {
    // `pread` takes a signed offset, and a larger value would turn negative in the cast.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t got =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            // An interrupted call has transferred nothing, so `done` stays and the same range is
            // asked for again.
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_read_error());
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Returns after the first `pread` that succeeds, so the count may be short even before the end of
// the file. Zero means the end, or an empty `out`.
std::expected<std::size_t, std::error_code> File::read_once_at(std::uint64_t offset,
                                                               std::span<std::byte> out) const {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    for (;;) {
        const ssize_t got = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return std::unexpected(last_read_error());
        }
    }
}

// Succeeds only when `out` was filled. On `UnexpectedEof` the front of `out` may already hold the
// bytes that were there.
std::expected<void, std::error_code> File::read_exact_at(std::uint64_t offset,
                                                         std::span<std::byte> out) const {
    auto got = read_at(offset, out);
    if (!got) {
        return std::unexpected(got.error());
    }
    if (*got != out.size()) {
        return std::unexpected(make_error_code(FileError::UnexpectedEof));
    }
    return {};
}

} // namespace qbox

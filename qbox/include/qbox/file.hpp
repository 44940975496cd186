// An owned, read-only file descriptor. Everything in qbox reads through positioned reads, so a
// `File` carries no position of its own and may be read by several readers at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace qbox {

class File {
  public:
    // Opens `path` for reading, as a file that someone else may control: a scanned folder's
    // entry or a selected container can be swapped for a FIFO or a device between a look at its
    // type and the open. The open neither waits for a FIFO's writer nor takes a terminal as the
    // controlling one, and the descriptor is closed on exec; what it opened must then be a
    // regular file, else it is closed again and the error is `FileError::NotRegularFile`.
    [[nodiscard]] static std::expected<File, std::error_code>
    open(const std::filesystem::path& path);
    // The same for `name` inside the folder open as `directory` (openat).
    [[nodiscard]] static std::expected<File, std::error_code> open_at(int directory,
                                                                      const char* name);
    // For a name that a listing of `directory` has just reported as a regular file, at the cost
    // of the open alone: a symbolic link put there since is refused (ELOOP) rather than followed,
    // and the type is left to the reads, which fail with `FileError::NotRegularFile` on a FIFO, a
    // socket or a folder put there since. Only a device node could pass for a file, and making
    // one takes privileges that a folder's other users do not have.
    [[nodiscard]] static std::expected<File, std::error_code> open_listed_at(int directory,
                                                                             const char* name);

    File() = default;
    // Takes ownership of an open descriptor (for example one from memfd_create).
    explicit File(int fd) noexcept : fd_(fd) {}
    File(File&& other) noexcept : fd_(other.release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int release() noexcept;
    void close() noexcept;

    // The file's current length, as a seek to its end gives it (the seek moves the position that
    // the descriptor shares with its duplicates).
    [[nodiscard]] std::expected<std::uint64_t, std::error_code> size() const;
    // Reads exactly `out.size()` bytes at `offset`; meeting the end of the file first is the
    // error `FileError::UnexpectedEof`. On every read, a descriptor that cannot be read at an
    // offset (a FIFO, a socket) or that is a folder gives `FileError::NotRegularFile`.
    [[nodiscard]] std::expected<void, std::error_code>
    read_exact_at(std::uint64_t offset, std::span<std::byte> out) const;
    // Reads up to `out.size()` bytes at `offset`; fewer only at the end of the file.
    [[nodiscard]] std::expected<std::size_t, std::error_code>
    read_at(std::uint64_t offset, std::span<std::byte> out) const;
    // One read of up to `out.size()` bytes at `offset`. A regular file gives fewer only where it
    // ends; so does `read_at`, which asks again to make sure of it.
    [[nodiscard]] std::expected<std::size_t, std::error_code>
    read_once_at(std::uint64_t offset, std::span<std::byte> out) const;

  private:
    int fd_ = -1;
};

// The library's own i/o error conditions, reported through std::error_code so that they travel
// the same way as the system's.
enum class FileError {
    UnexpectedEof = 1, // "unexpected end of file"
    InvalidChecksum,   // "Invalid checksum"
    CorruptDeflate,    // "corrupt deflate stream"
    IncompleteDeflate, // "incomplete deflate stream"
    PastDeclaredSize,  // "member data runs past its declared size"
    NotRegularFile,    // "not a regular file"
};

const std::error_category& file_error_category() noexcept;
[[nodiscard]] std::error_code make_error_code(FileError error) noexcept;

} // namespace qbox

template <> struct std::is_error_code_enum<qbox::FileError> : std::true_type {};

// Writing the content member out: streamed through a hidden temporary file beside the target,
// which is renamed onto the target only once every byte was written and checked. Every file is
// made relative to the folder's descriptor, so one extraction writes into one folder even when
// its name is made to lead elsewhere meanwhile.
#include "qbox/container.hpp"

#include "container_internal.hpp"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace qbox {

namespace {

std::error_code errno_code() {
    return {errno, std::system_category()};
}

// Removes the temporary file (its name in the folder open as `folder`) unless the operation got
// as far as renaming it.
struct TemporaryFile {
    int folder = -1;
    std::string name;
    int fd = -1;
    bool keep = false;

    ~TemporaryFile() {
        if (fd >= 0) {
            ::close(fd);
        }
        if (!keep && !name.empty()) {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
};

// Closes the folder that a path names once the extraction into it is done.
struct OpenedFolder {
    int fd = -1;
    ~OpenedFolder() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::string random_suffix() {
    static constexpr char LETTERS[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof LETTERS - 2);
    std::string out;
    for (int i = 0; i < 6; ++i) {
        out += LETTERS[pick(engine)];
    }
    return out;
}

std::expected<void, std::error_code> write_all(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno_code());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(done));
    }
    return {};
}

// The permission bits a new file gets in `folder` under the current creation mask, from a probe
// file created there and removed again. The probe's name is short and fixed in length (".mode"
// and six random characters), so it fits wherever the target's name fits, and is replaced by a
// fresh one when it is taken.
std::expected<mode_t, std::error_code> probe_mode(int folder) {
    std::string probe;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        probe = ".mode" + random_suffix();
        fd = ::openat(folder, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return std::unexpected(errno_code());
    }
    struct stat st {};
    const bool examined = ::fstat(fd, &st) == 0;
    const std::error_code stat_error = examined ? std::error_code{} : errno_code();
    const bool closed = ::close(fd) == 0;
    const std::error_code close_error = closed ? std::error_code{} : errno_code();
    const bool removed = ::unlinkat(folder, probe.c_str(), 0) == 0;
    if (!examined) {
        return std::unexpected(stat_error);
    }
    if (!closed) {
        return std::unexpected(close_error);
    }
    if (!removed) {
        return std::unexpected(errno_code());
    }
    return st.st_mode & 07777;
}

// The extraction into `directory`, which is open as `directory.fd`, or when that is -1 is
// opened here by its name once the container has been read.
std::expected<std::filesystem::path, ContainerError>
extract_into(const std::filesystem::path& container_path, HeldFolder directory,
             const ExtractProgress& progress) {
    auto container = open_container(container_path);
    if (!container) {
        return std::unexpected(std::move(container.error()));
    }
    const std::filesystem::path target = directory.path / container->content_file;
    if (!container->content_index) {
        return std::unexpected(
            ContainerError::cannot_read(ReadProblem::UnsupportedVersion{container->version}));
    }
    // Stopping at the declared size keeps a lying archive from writing more than it admits to.
    auto reader = container->archive.open_member(*container->content_index, true);
    if (!reader) {
        return std::unexpected(from_zip(reader.error()));
    }

    const std::filesystem::path shown = directory.path.empty() ? "." : directory.path;
    auto cannot_write = [&shown](int error) {
        const std::error_code code(error, std::system_category());
        return std::unexpected(ContainerError::io(code, "cannot write into " + display_path(shown) +
                                                            ": " + code.message()));
    };
    OpenedFolder opened;
    if (directory.fd < 0) {
        opened.fd = ::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (opened.fd < 0) {
            return cannot_write(errno);
        }
        directory.fd = opened.fd;
    }
    // The content file's name is a plain name (the container's rules refuse a separator), so
    // every file below is made directly in the folder the descriptor holds.
    const std::string name = container->content_file;
    TemporaryFile temporary;
    temporary.folder = directory.fd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = ".tmp" + random_suffix();
        const int fd =
            ::openat(directory.fd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            temporary.name = std::move(candidate);
            temporary.fd = fd;
            break;
        }
        if (errno != EEXIST || attempt == 99) {
            return cannot_write(errno);
        }
    }

    auto mode = probe_mode(directory.fd);
    if (!mode) {
        return std::unexpected(ContainerError::io(mode.error()));
    }

    const std::uint64_t size = content_size(*container);
    std::uint64_t written = 0;
    auto carry_on = [&] { return !progress || progress(written, size); };
    auto stopped = [] {
        return std::unexpected(ContainerError::io(
            std::make_error_code(std::errc::operation_canceled), "the extraction was stopped"));
    };
    if (!carry_on()) {
        return stopped();
    }
    std::byte chunk[8192];
    for (;;) {
        auto got = reader->read(chunk);
        if (!got) {
            return std::unexpected(ContainerError::io(got.error()));
        }
        if (*got == 0) {
            break;
        }
        if (auto wrote = write_all(temporary.fd, std::span(chunk, *got)); !wrote) {
            return std::unexpected(ContainerError::io(wrote.error()));
        }
        written += *got;
        if (!carry_on()) {
            return stopped();
        }
    }
    if (::fchmod(temporary.fd, *mode) != 0) {
        return std::unexpected(ContainerError::io(errno_code()));
    }
    const int fd = temporary.fd;
    temporary.fd = -1;
    if (::close(fd) != 0) {
        return std::unexpected(ContainerError::io(errno_code()));
    }
    if (::renameat(directory.fd, temporary.name.c_str(), directory.fd, name.c_str()) != 0) {
        const int error = errno;
        if (error == EEXIST || error == ENOTEMPTY || error == EISDIR) {
            return std::unexpected(ContainerError::io(std::make_error_code(std::errc::file_exists),
                                                      display_path(target) + " exists"));
        }
        return std::unexpected(ContainerError::io({error, std::system_category()}));
    }
    temporary.keep = true;
    return target;
}

} // namespace

std::expected<std::filesystem::path, ContainerError>
extract_content_file(const std::filesystem::path& container_path,
                     const std::filesystem::path& directory) {
    return extract_content_file(container_path, directory, ExtractProgress{});
}

std::expected<std::filesystem::path, ContainerError>
extract_content_file(const std::filesystem::path& container_path,
                     const std::filesystem::path& directory, const ExtractProgress& progress) {
    return extract_into(container_path, HeldFolder{-1, directory}, progress);
}

std::expected<std::filesystem::path, ContainerError>
extract_content_file(const std::filesystem::path& container_path, const HeldFolder& directory,
                     const ExtractProgress& progress) {
    if (directory.fd < 0) {
        return std::unexpected(
            ContainerError::io(std::make_error_code(std::errc::bad_file_descriptor)));
    }
    return extract_into(container_path, directory, progress);
}

} // namespace qbox

// mkdtemp picks the unique name and creates the directory in one step, so no other process can
// slip in between choosing a name and using it. From then on the directory is reached through
// its descriptor: the name is only trusted while it still leads to the same directory, because
// a temporary-files cleaner may remove it and another user may then make one of that name.
#include "content_file/temp_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace content_file {

namespace {

std::error_code errno_code() {
    return {errno, std::system_category()};
}

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether what `fd` holds is a directory of this user's with the mode 0700.
bool private_mode(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

// Empties the directory open as `fd`: files are unlinked, folders (opened without following a
// link) emptied the same way and removed. Entries that cannot be removed stay; a removal at exit
// has nobody to tell. A listing that loses its place to the removals is read again.
void empty_dir(int fd, int depth = 0) {
    for (int pass = 0; pass < 4; ++pass) {
        // A fresh descriptor: fdopendir takes it over, and its reading position is its own.
        const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0) {
            return;
        }
        DIR* dir = ::fdopendir(listing);
        if (dir == nullptr) {
            ::close(listing);
            return;
        }
        std::vector<std::string> folders;
        bool removed = false;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            if (::unlinkat(fd, entry->d_name, 0) == 0) {
                removed = true;
            } else if (errno == EISDIR) {
                folders.emplace_back(name);
            }
        }
        ::closedir(dir);
        for (const std::string& name : folders) {
            const int sub =
                ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                if (depth < 64) {
                    empty_dir(sub, depth + 1);
                }
                ::close(sub);
            }
            removed = ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0 || removed;
        }
        if (!removed) {
            return; // empty, or nothing more that can go
        }
    }
}

// The process whose id a name gives is gone: nothing answers to it (a process of another user
// answers EPERM, which counts as alive).
bool process_gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

std::filesystem::path temp_base() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::filesystem::path base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    // An absolute name stays right if the working directory changes, and cannot start with "-"
    // when it is handed to another program.
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(base, ec);
    return ec ? base : absolute;
}

std::expected<TempDir, TempDirError> TempDir::create(std::string_view prefix) {
    const std::filesystem::path base = temp_base();
    auto failed = [&base](std::error_code error) {
        return std::unexpected(TempDirError{base, error});
    };
    std::string pattern =
        (base / std::string(prefix)).string() + std::to_string(::getpid()) + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        return failed(errno_code());
    }
    std::filesystem::path path(buffer.data());
    const int fd = ::open(buffer.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const std::error_code error = errno_code();
        ::rmdir(buffer.data());
        return failed(error);
    }
    TempDir dir{qbox::HeldFolder{fd, std::move(path)}};
    // mkdtemp asks for 0700, but the file-creation mask could still take bits away; the owner
    // needs all three to write, list and remove the files put here.
    if (::fchmod(fd, S_IRWXU) != 0) {
        return failed(errno_code());
    }
    if (!dir.usable()) {
        return failed(std::make_error_code(std::errc::permission_denied));
    }
    return dir;
}

TempDir::TempDir(TempDir&& other) noexcept : folder_(std::exchange(other.folder_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        remove();
        folder_ = std::exchange(other.folder_, {});
    }
    return *this;
}

TempDir::~TempDir() {
    remove();
}

bool TempDir::usable() const {
    return folder_.fd >= 0 && is_private_dir(folder_);
}

void TempDir::remove() noexcept {
    if (folder_.fd < 0) {
        return;
    }
    // What is inside is ours wherever the directory went; the name is removed only while it
    // still leads to the directory we hold (rmdir refuses a directory that is not empty).
    empty_dir(folder_.fd);
    struct stat held {};
    struct stat named {};
    if (::fstat(folder_.fd, &held) == 0 && ::lstat(folder_.path.c_str(), &named) == 0 &&
        S_ISDIR(named.st_mode) && same_inode(held, named)) {
        ::rmdir(folder_.path.c_str());
    }
    ::close(folder_.fd);
    folder_ = {};
}

bool is_private_dir(const qbox::HeldFolder& folder) {
    struct stat held {};
    struct stat named {};
    return ::fstat(folder.fd, &held) == 0 && private_mode(held) && held.st_nlink > 0 &&
           ::lstat(folder.path.c_str(), &named) == 0 && S_ISDIR(named.st_mode) &&
           same_inode(held, named);
}

std::optional<pid_t> creator_of(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || name.size() - dash - 1 != 6) {
        return std::nullopt;
    }
    for (char c : name.substr(dash + 1)) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            return std::nullopt;
        }
    }
    pid_t pid = 0;
    const char* first = name.data();
    const char* last = name.data() + dash;
    auto [end, error] = std::from_chars(first, last, pid);
    if (error != std::errc{} || end != last || pid <= 0 || *first == '0') {
        return std::nullopt;
    }
    return pid;
}

std::size_t remove_stale_dirs(std::string_view prefix) {
    const std::filesystem::path base = temp_base();
    const int base_fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base_fd < 0) {
        return 0;
    }
    const int listing = ::fcntl(base_fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (dir == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        ::close(base_fd);
        return 0;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        auto pid = creator_of(entry->d_name, prefix);
        if (pid && *pid != ::getpid()) {
            stale.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    std::size_t removed = 0;
    for (const std::string& name : stale) {
        struct stat named {};
        if (::fstatat(base_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(named.st_mode) || named.st_uid != ::geteuid() ||
            !process_gone(*creator_of(name, prefix))) {
            continue;
        }
        const int fd =
            ::openat(base_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat held {};
        if (::fstat(fd, &held) == 0 && same_inode(held, named)) {
            empty_dir(fd);
            if (::unlinkat(base_fd, name.c_str(), AT_REMOVEDIR) == 0) {
                ++removed;
            }
        }
        ::close(fd);
    }
    ::close(base_fd);
    return removed;
}

} // namespace content_file

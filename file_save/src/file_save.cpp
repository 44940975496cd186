// Opening, checking and saving a file through its held folder; see file_save.hpp for the
// promises. Every system call names the file relative to the folder descriptor taken at open
// time, with O_NOFOLLOW or AT_SYMLINK_NOFOLLOW, so no path is resolved twice.
#include "file_save/file_save.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace file_save {

namespace fs = std::filesystem;

namespace {

// Marks a text that tabulet-edit looks up in its catalogue: the translation template is made
// from the calls of this name. The library itself has no catalogue and needs none.
constexpr std::string_view translatable(std::string_view text) {
    return text;
}

// Owns one descriptor, with -1 standing for none. Copying and assigning are deleted and a move
// leaves -1 behind, so a descriptor has one owner and is closed once; a number closed twice could
// by then belong to another open file.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // close's own error, which for a written file may be the first word of a failed write
    int close() {
        // The number is given up whatever close returns: Linux releases it even when close reports
        // an error, so a second try could hit a file opened since. A later call, such as the
        // destructor's after an explicit close, finds -1 and returns 0.
        int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }
    void reset() { close(); }

  private:
    int fd_;
};

std::string describe_errno(int code) {
    return std::strerror(code);
}

// Folds in one byte at a time, the product wrapping modulo 2^64. The loop variable is unsigned so
// that a byte of 0x80 or above is not sign-extended into the upper bits. An empty text gives the
// start value.
std::uint64_t hash_of(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char byte : bytes) {
        hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Device and inode are compared together because an inode number is unique only within its file
// system. Writing into a file keeps both; renaming another file over the name changes them.
bool same_file(const struct stat& status, const Identity& identity) {
    return status.st_dev == identity.device && status.st_ino == identity.inode;
}

// The bytes must be the ones `status` describes, since check compares size, time and hash as one
// state. Mode, owner and group are remembered for a file that is deleted later: replace then has
// nothing else to take them from.
Identity identity_of(const struct stat& status, std::string_view bytes) {
    return Identity{status.st_dev,  status.st_ino,  status.st_size, status.st_mtim,
                    hash_of(bytes), status.st_mode, status.st_uid,  status.st_gid};
}

// Supplies the {reason} of ErrorKind::Replaced. A link shows up here only if the status was taken
// without following it. A regular file is called another file because callers come here after its
// identity failed to match.
std::string what_it_is(const struct stat& status) {
    if (S_ISLNK(status.st_mode)) {
        return std::string(translatable("a symbolic link"));
    }
    if (S_ISDIR(status.st_mode)) {
        return std::string(translatable("a folder"));
    }
    if (!S_ISREG(status.st_mode)) {
        return std::string(translatable("something that is not a regular file"));
    }
    return std::string(translatable("another file"));
}

// Reads from the descriptor's current position until read returns 0, without relying on the size
// in stat, so a file that grows meanwhile is simply read further. A read interrupted by a signal
// is repeated.
std::expected<std::string, int> read_all(int fd) {
    std::string text;
    std::array<char, 65536> buffer{};
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno);
        }
        if (n == 0) {
            return text;
        }
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// Writes from byte 0 whatever the descriptor's position, because pwrite takes its own offset;
// write_in_place depends on this when it writes the old text over a failed attempt through the
// same descriptor. After a short write it continues where it stopped: if 4 of 10 bytes were taken,
// the next call writes 6 bytes at offset 4. It never shortens the file, so a caller that may leave
// a longer tail has to truncate. Returns 0 or the errno.
int write_all(int fd, std::string_view text) {
    for (std::size_t written = 0; written < text.size();) {
        ssize_t n =
            ::pwrite(fd, text.data() + written, text.size() - written, static_cast<off_t>(written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

// The kind a failed write or create is reported as.
ErrorKind kind_of(int code) {
    // EDQUOT, a used-up quota, counts as a full disk. The caller must pass a saved errno, since
    // any call made in between may change it.
    switch (code) {
    case ENOSPC:
    case EDQUOT:
        return ErrorKind::NoSpace;
    case EROFS:
        return ErrorKind::ReadOnlyFileSystem;
    case EACCES:
    case EPERM:
        return ErrorKind::NotPermitted;
    default:
        return ErrorKind::Io;
    }
}

// A new file beside `name`, with a name no other file has (O_EXCL on a random suffix).
std::expected<std::pair<Fd, std::string>, int> make_temporary(int folder, std::string_view name) {
    static constexpr std::string_view letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Each try draws 8 random bytes and turns each into one of 62 letters: a byte of 65 gives
    // index 3, which is `d`. For `a.toml` the result is `.a.toml.`, 8 letters and `.tmp`. Only a
    // name already taken leads to another try; any other error ends the loop at once, and 100
    // taken names end in EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::array<unsigned char, 8> random{};
        if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
            return std::unexpected(errno != 0 ? errno : EIO);
        }
        std::string candidate = "." + std::string(name) + ".";
        for (unsigned char byte : random) {
            candidate += letters[byte % letters.size()];
        }
        candidate += ".tmp";
        // O_EXCL makes the test for the name and its creation a single step. Mode 0600 keeps the
        // contents to the user while the file is unfinished; replace sets the final mode later,
        // and the copy made by write_in_place stays at 0600.
        int fd = ::openat(folder, candidate.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            return std::pair<Fd, std::string>(Fd(fd), std::move(candidate));
        }
        if (errno != EEXIST) {
            return std::unexpected(errno);
        }
    }
    return std::unexpected(EEXIST);
}

// Removes a temporary file unless the save kept it.
class Removal {
  public:
    // The folder descriptor is borrowed from the Target, which must outlive this object. An empty
    // name means there is nothing to remove, which is all that keep has to arrange.
    Removal(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    ~Removal() {
        if (!name_.empty()) {
            ::unlinkat(folder_, name_.c_str(), 0);
        }
    }
    Removal(const Removal&) = delete;
    Removal& operator=(const Removal&) = delete;
    void keep() { name_.clear(); }

  private:
    int folder_;
    std::string name_;
};

// Copies every extended attribute, POSIX ACLs (system.posix_acl_*) among them. Those of the
// security and trusted namespaces need privileges the user may not have; they are left to the
// system (which labels a new file itself) rather than failing the save.
std::expected<void, std::string> copy_attributes(int from, int to) {
    ssize_t size = ::flistxattr(from, nullptr, 0);
    // The call without a buffer only asks for the size. ENOTSUP means that the file system has no
    // extended attributes, so there is nothing to copy and the save can go on.
    if (size < 0) {
        if (errno == ENOTSUP) {
            return {};
        }
        return std::unexpected("cannot list its extended attributes: " + describe_errno(errno));
    }
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::flistxattr(from, names.data(), names.size());
    if (size < 0) {
        return std::unexpected("cannot list its extended attributes: " + describe_errno(errno));
    }
    // The list holds the names one after another, each ended by a zero byte. The string
    // constructor stops at that byte and the extra 1 steps over it: for `user.a` and `user.b` the
    // list is 14 bytes long and `at` goes 0, 7, 14.
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        const std::string attribute = names.data() + at;
        at += attribute.size() + 1;
        const bool privileged =
            attribute.starts_with("security.") || attribute.starts_with("trusted.");
        ssize_t length = ::fgetxattr(from, attribute.c_str(), nullptr, 0);
        // An attribute may exist with an empty value. Its length of 0 skips the second read, but
        // it is still set on the new file.
        std::vector<char> value(length > 0 ? static_cast<std::size_t>(length) : 0);
        if (length > 0) {
            length = ::fgetxattr(from, attribute.c_str(), value.data(), value.size());
        }
        // When reading the value failed, the `||` skips fsetxattr, so errno below belongs to
        // whichever call failed, the read or the write.
        if (length < 0 || ::fsetxattr(to, attribute.c_str(), value.data(),
                                      static_cast<std::size_t>(length), 0) != 0) {
            if (privileged && (errno == EPERM || errno == ENOTSUP || errno == EACCES)) {
                continue;
            }
            return std::unexpected("cannot keep its extended attribute " + attribute + ": " +
                                   describe_errno(errno));
        }
    }
    return {};
}

// Bytes and status come from one descriptor, so they belong to the same file even if the name is
// given to another one in between.
struct Read {
    std::string text;
    struct stat status {};
};

// O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO. The type is then
// checked on the opened descriptor, not on the name. EISDIR and EINVAL serve as marks for a folder
// and for any other non-regular file, and read_error turns both into NotAFile. A link at the name
// makes the open itself fail because of O_NOFOLLOW.
std::expected<Read, int> read_name(int folder, const std::string& name) {
    Fd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        return std::unexpected(errno);
    }
    Read read;
    if (::fstat(fd.get(), &read.status) != 0) {
        return std::unexpected(errno);
    }
    if (S_ISDIR(read.status.st_mode)) {
        return std::unexpected(EISDIR);
    }
    if (!S_ISREG(read.status.st_mode)) {
        return std::unexpected(EINVAL);
    }
    auto text = read_all(fd.get());
    if (!text) {
        return std::unexpected(text.error());
    }
    read.text = std::move(*text);
    return read;
}

SaveError read_error(const fs::path& path, int code) {
    if (code == EISDIR) {
        return {ErrorKind::NotAFile, path.string(), describe_errno(EISDIR)};
    }
    // EINVAL is how read_name marks a FIFO, device or socket, so it gets words of its own; the
    // system's text for that code would not tell the user what is wrong.
    if (code == EINVAL) {
        return {ErrorKind::NotAFile, path.string(),
                std::string(translatable("not a regular file"))};
    }
    return {ErrorKind::Unreadable, path.string(), describe_errno(code)};
}

// The mode's word on writing: a file nobody may write (0444) is read-only even to root, and to
// anyone else a file the system would not let them write is.
bool read_only(int folder, const std::string& name, const struct stat& status) {
    if ((status.st_mode & 0222) == 0) {
        return true;
    }
    // Only EACCES counts as read-only. On a read-only file system faccessat fails with EROFS
    // instead; save then goes on, and replace reports the file system as the cause. AT_EACCESS
    // asks on behalf of the effective user, the one the writes are made as.
    return ::geteuid() != 0 && ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0 &&
           errno == EACCES;
}

bool writable(int folder, const std::string& name) {
    return ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) == 0;
}

// A replacement that the folder or the owner refused, where writing in place may still do.
struct ReplaceFailure {
    SaveError error;
    // Set where creating the new file, giving it its owner or renaming it was refused. It is a
    // hint only: save still asks `writable` before it writes in place.
    bool in_place_may_do = false;
};

} // namespace

// Holds the functions that work on Target's own fields; the free functions at the end of the
// namespace only forward to them. A Target carries the state between calls: open and reload set
// its identity, check compares with it, and a successful save moves it on to the new contents.
struct Access {
    static std::expected<void, ReplaceFailure> replace(Target& target, std::string_view text,
                                                       const struct stat* current, int source);
    static std::expected<void, SaveError> write_in_place(Target& target, std::string_view text,
                                                         const struct stat& current,
                                                         std::string_view old_text);
    // The reason stays empty for kinds whose template has no {reason}: ChangedOnDisk, Deleted and
    // ReadOnly.
    static SaveError error(const Target& target, ErrorKind kind, std::string reason = {}) {
        return {kind, target.path_.string(), std::move(reason)};
    }
    static SaveError error_of(const Target& target, int code) {
        return error(target, kind_of(code), describe_errno(code));
    }
    static std::expected<Opened, SaveError> open(const fs::path& path);
    static std::expected<DiskState, SaveError> check(const Target& target);
    static std::expected<std::string, SaveError> reload(Target& target);
    static std::expected<void, SaveError> save(Target& target, std::string_view text,
                                               const SaveOptions& options);
};

// The sentences are marked whole, with the placeholders inside, so that a translation can put the
// file name and the reason elsewhere. Io leaves the switch for the general text at the end. There
// is no default label, which lets a compiler warn about a kind that has no case.
std::string_view message_template(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::Unreadable:
    case ErrorKind::NotAFile:
        return translatable("cannot read {file}: {reason}");
    case ErrorKind::ChangedOnDisk:
        return translatable("{file} was changed by another program.");
    case ErrorKind::Deleted:
        return translatable("{file} was deleted by another program.");
    case ErrorKind::ReadOnly:
        return translatable("{file} is read-only.");
    case ErrorKind::Replaced:
        return translatable(
            "cannot save {file}: the name now refers to {reason}; nothing was saved");
    case ErrorKind::OwnerNotKept:
        return translatable(
            "cannot save {file}: its owner and group cannot be kept ({reason}); nothing was "
            "saved");
    case ErrorKind::NoSpace:
        return translatable("cannot save {file}: the disk is full; the file is unchanged");
    case ErrorKind::ReadOnlyFileSystem:
        return translatable(
            "cannot save {file}: the file system is read-only; the file is unchanged");
    case ErrorKind::NotPermitted:
        return translatable(
            "cannot save {file}: neither the file nor its folder may be written ({reason})");
    case ErrorKind::Io:
        break;
    }
    return translatable("cannot save {file}: {reason}");
}

std::string SaveError::text() const {
    // Filled in here so that the library needs no other part of the project.
    std::string out;
    std::string_view pattern = message_template(kind);
    // Scans the template and never the output, so text that was filled in is not searched again: a
    // file named `{reason}` appears under that very name. The steps of 6 and 8 are the lengths of
    // the two placeholders.
    for (std::size_t at = 0; at < pattern.size();) {
        if (pattern.substr(at).starts_with("{file}")) {
            out += file;
            at += 6;
        } else if (pattern.substr(at).starts_with("{reason}")) {
            out += reason;
            at += 8;
        } else {
            out += pattern[at++];
        }
    }
    return out;
}

Target::~Target() {
    if (folder_ >= 0) {
        ::close(folder_);
    }
}

// Taking the folder descriptor and leaving -1 behind means that only the new Target closes it. The
// identity is copied, but the moved-from object has no folder to use it with.
Target::Target(Target&& other) noexcept
    : path_(std::move(other.path_)), resolved_(std::move(other.resolved_)),
      name_(std::move(other.name_)), folder_(std::exchange(other.folder_, -1)),
      identity_(other.identity_) {}

Target& Target::operator=(Target&& other) noexcept {
    // Without this test, assigning a Target to itself would close its folder and then keep the
    // closed number.
    if (this != &other) {
        if (folder_ >= 0) {
            ::close(folder_);
        }
        path_ = std::move(other.path_);
        resolved_ = std::move(other.resolved_);
        name_ = std::move(other.name_);
        folder_ = std::exchange(other.folder_, -1);
        identity_ = other.identity_;
    }
    return *this;
}

// realpath follows every link once, here, and the later calls use the resolved folder and name.
// Opening `link.toml` that points at `a.toml` therefore saves to `a.toml` and leaves the link
// alone. The path as given is kept for messages. Any failure after the folder is opened returns
// through `opened`, whose Target closes the descriptor.
std::expected<Opened, SaveError> Access::open(const fs::path& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return std::unexpected(read_error(path, errno));
    }
    fs::path resolved = real;
    std::free(real);
    Opened opened;
    Target& target = opened.target;
    target.path_ = path;
    target.resolved_ = resolved;
    target.name_ = resolved.filename().string();
    const fs::path folder = resolved.parent_path();
    // Read access lets the folder be synced after a rename; without it the folder is only held.
    target.folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder may be entered without being readable. O_PATH needs no read permission on it, and
    // the descriptor still serves as the starting point of the *at calls.
    if (target.folder_ < 0 && errno == EACCES) {
        target.folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (target.folder_ < 0) {
        return std::unexpected(read_error(path, errno));
    }
    if (target.name_.empty()) { // the root folder itself
        return std::unexpected(read_error(path, EISDIR));
    }
    auto read = read_name(target.folder_, target.name_);
    if (!read) {
        return std::unexpected(read_error(path, read.error()));
    }
    target.identity_ = identity_of(read->status, read->text);
    opened.text = std::move(read->text);
    return opened;
}

// Goes from the cheap questions to the dear one: does the name exist, is it the same file, do size
// and time agree, and only then do the bytes agree. A file whose time alone moved is reported as
// Changed without being read.
std::expected<DiskState, SaveError> Access::check(const Target& target) {
    struct stat status {};
    if (::fstatat(target.folder_, target.name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return DiskState::Deleted;
        }
        return std::unexpected(read_error(target.path_, errno));
    }
    if (!S_ISREG(status.st_mode) || !same_file(status, target.identity_)) {
        return DiskState::Replaced;
    }
    if (status.st_size != target.identity_.size ||
        !same_time(status.st_mtim, target.identity_.modified)) {
        return DiskState::Changed;
    }
    // A matching size and time do not prove equal bytes, since a program can set the time back.
    // The name is opened afresh for this, so the file's identity has to be compared once more.
    auto read = read_name(target.folder_, target.name_);
    if (!read) {
        return std::unexpected(read_error(target.path_, read.error()));
    }
    if (!same_file(read->status, target.identity_)) {
        return DiskState::Replaced;
    }
    return hash_of(read->text) == target.identity_.hash ? DiskState::Unchanged : DiskState::Changed;
}

// Takes whatever regular file has the name now, even one with another inode, and makes it the
// known state; a Replaced target becomes usable again this way. On failure the old identity stays.
std::expected<std::string, SaveError> Access::reload(Target& target) {
    auto read = read_name(target.folder_, target.name_);
    if (!read) {
        return std::unexpected(read_error(target.path_, read.error()));
    }
    target.identity_ = identity_of(read->status, read->text);
    return std::move(read->text);
}

// Refusals come in a fixed order: deleted, replaced, changed, read-only. A file that is both
// changed and read-only is thus reported as changed first. The options lift the questions of
// deletion, change and read-only mode, while a replaced name is refused whatever they say. After
// that, a file with several names is written in place and any other is replaced, with writing in
// place as the fallback.
std::expected<void, SaveError> Access::save(Target& target, std::string_view text,
                                            const SaveOptions& options) {
    struct stat status {};
    const bool deleted =
        ::fstatat(target.folder_, target.name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0;
    if (deleted) {
        if (errno != ENOENT) {
            return std::unexpected(error_of(target, errno));
        }
        if (!options.recreate_deleted) {
            return std::unexpected(error(target, ErrorKind::Deleted));
        }
        auto replaced = replace(target, text, nullptr, -1);
        if (!replaced) {
            return std::unexpected(replaced.error().error);
        }
        return {};
    }
    if (!S_ISREG(status.st_mode) || !same_file(status, target.identity_)) {
        return std::unexpected(error(target, ErrorKind::Replaced, what_it_is(status)));
    }
    // The look at the name above already turned away links and FIFOs. It is repeated on the open
    // descriptor because the name may have changed hands in between; from here on, status, old
    // text and attributes come from this one file.
    Fd source(::openat(target.folder_, target.name_.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!source.valid()) {
        return std::unexpected(error_of(target, errno));
    }
    if (::fstat(source.get(), &status) != 0) {
        return std::unexpected(error_of(target, errno));
    }
    if (!S_ISREG(status.st_mode) || !same_file(status, target.identity_)) {
        return std::unexpected(error(target, ErrorKind::Replaced, what_it_is(status)));
    }
    auto old_text = read_all(source.get());
    if (!old_text) {
        return std::unexpected(error_of(target, old_text.error()));
    }
    // The hash is computed only when size and time agree, as `||` stops at the first difference.
    const bool changed = status.st_size != target.identity_.size ||
                         !same_time(status.st_mtim, target.identity_.modified) ||
                         hash_of(*old_text) != target.identity_.hash;
    if (changed && !options.overwrite_changed) {
        return std::unexpected(error(target, ErrorKind::ChangedOnDisk));
    }
    if (read_only(target.folder_, target.name_, status) && !options.overwrite_read_only) {
        return std::unexpected(error(target, ErrorKind::ReadOnly));
    }
    // Other names of the file see an edit only when the file itself is written.
    if (status.st_nlink > 1) {
        return write_in_place(target, text, status, *old_text);
    }
    auto replaced = replace(target, text, &status, source.get());
    if (replaced) {
        return {};
    }
    // replace leaves the old file untouched when it sets this flag, so writing in place can start
    // from a known state. When `writable` says no, the error from replace is returned: on a
    // read-only file system the user reads about that, not about permissions.
    if (replaced.error().in_place_may_do && writable(target.folder_, target.name_)) {
        return write_in_place(target, text, status, *old_text);
    }
    return std::unexpected(replaced.error().error);
}

// A new file beside the old one, made like it, written, synced and renamed over it. `current`
// is the file's state now, or null when it is to be written anew with its remembered state.
std::expected<void, ReplaceFailure> Access::replace(Target& target, std::string_view text,
                                                    const struct stat* current, int source) {
    auto fail = [&](ErrorKind kind, std::string reason, bool in_place_may_do = false) {
        return std::unexpected(
            ReplaceFailure{error(target, kind, std::move(reason)), in_place_may_do});
    };
    auto fail_errno = [&](int code, bool in_place_may_do = false) {
        return fail(kind_of(code), describe_errno(code), in_place_may_do);
    };
    const uid_t owner = current ? current->st_uid : target.identity_.owner;
    const gid_t group = current ? current->st_gid : target.identity_.group;
    // The mask drops the file type and keeps the permission, set-ID and sticky bits: 0100644
    // becomes 0644, the form fchmod takes.
    const mode_t mode = (current ? current->st_mode : target.identity_.mode) & 07777;

    auto made = make_temporary(target.folder_, target.name_);
    if (!made) {
        const int code = made.error();
        return fail_errno(code, code == EACCES || code == EPERM || code == EROFS);
    }
    auto& [fd, temporary] = *made;
    // Stands directly after the creation so that each return below, up to `keep`, removes the new
    // file.
    Removal removal(target.folder_, temporary);
    struct stat made_status {};
    if (::fstat(fd.get(), &made_status) != 0) {
        return fail_errno(errno);
    }
    // Only the part that differs is changed, -1 meaning leave alone. This matters to ordinary
    // users, who may give their file to another group of theirs but may not change its owner.
    if (made_status.st_uid != owner || made_status.st_gid != group) {
        if (::fchown(fd.get(), made_status.st_uid != owner ? owner : static_cast<uid_t>(-1),
                     made_status.st_gid != group ? group : static_cast<gid_t>(-1)) != 0) {
            const int code = errno;
            if (code == EPERM) {
                return fail(ErrorKind::OwnerNotKept, describe_errno(code), true);
            }
            return fail_errno(code);
        }
    }
    // After fchown, which clears the set-user-ID and set-group-ID bits.
    if (::fchmod(fd.get(), mode) != 0) {
        return fail_errno(errno);
    }
    if (source >= 0) {
        if (auto copied = copy_attributes(source, fd.get()); !copied) {
            return fail(ErrorKind::Io, copied.error());
        }
    }
    if (int code = write_all(fd.get(), text); code != 0) {
        return fail_errno(code);
    }
    // The data must be on disk before the rename. Otherwise a crash could leave the name pointing
    // at a file whose contents never arrived, with the old file gone.
    if (::fsync(fd.get()) != 0) {
        return fail_errno(errno);
    }
    struct stat written {};
    // Taken after the last write, when the modification time is final. The rename changes neither
    // size nor modification time, so this status can serve as the new identity.
    if (::fstat(fd.get(), &written) != 0) {
        return fail_errno(errno);
    }
    // Closed before the rename so that an error reported this late still stops the save while the
    // old file has its name.
    if (fd.close() != 0) {
        return fail_errno(errno);
    }
    // The last look before the rename: the name must still be the file that was read (or still
    // be free). rename never follows a link at the name, so a swap after this look can at worst
    // replace the link itself, never the file it points at.
    struct stat now {};
    const bool present =
        ::fstatat(target.folder_, target.name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!present && errno != ENOENT) {
        return fail_errno(errno);
    }
    if (current != nullptr) {
        if (!present) {
            return fail(ErrorKind::Deleted, {});
        }
        if (!S_ISREG(now.st_mode) || now.st_dev != current->st_dev ||
            now.st_ino != current->st_ino) {
            return fail(ErrorKind::Replaced, what_it_is(now));
        }
        if (::renameat(target.folder_, temporary.c_str(), target.folder_, target.name_.c_str()) !=
            0) {
            // a sticky folder lets only the file's owner replace it
            const int code = errno;
            return fail_errno(code, code == EPERM || code == EACCES);
        }
    } else {
        if (present) {
            return fail(ErrorKind::Replaced, what_it_is(now));
        }
        // RENAME_NOREPLACE makes the kernel refuse if a file has taken the free name since the
        // look above; a plain rename would overwrite that file.
        if (::renameat2(target.folder_, temporary.c_str(), target.folder_, target.name_.c_str(),
                        RENAME_NOREPLACE) != 0) {
            const int code = errno;
            if (code == EEXIST) {
                return fail(ErrorKind::Replaced, "another file");
            }
            return fail_errno(code);
        }
    }
    removal.keep();
    // Set before the folder is synced: even if that sync fails, the name already refers to the new
    // file, and the target has to match it.
    target.identity_ = identity_of(written, text);
    // The rename is only on disk once the folder is; a folder held without read access cannot
    // be synced (EBADF), which is then the best there is.
    if (::fsync(target.folder_) != 0 && errno != EBADF && errno != EINVAL) {
        return fail(ErrorKind::Io, "the folder could not be synced: " + describe_errno(errno));
    }
    return {};
}

// Writes over the file itself. The old bytes go to a copy beside it first where the folder
// takes one, the space is reserved before the first byte changes, and a failed write puts the
// old bytes back.
std::expected<void, SaveError> Access::write_in_place(Target& target, std::string_view text,
                                                      const struct stat& current,
                                                      std::string_view old_text) {
    // Opened without O_TRUNC, so the old bytes stay in the file until the copy has been tried and
    // the space reserved.
    Fd fd(::openat(target.folder_, target.name_.c_str(),
                   O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        return std::unexpected(error_of(target, errno));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        return std::unexpected(error_of(target, errno));
    }
    if (!S_ISREG(status.st_mode) || status.st_dev != current.st_dev ||
        status.st_ino != current.st_ino) {
        return std::unexpected(error(target, ErrorKind::Replaced, what_it_is(status)));
    }
    // Lives until the function returns, so the copy is there for as long as `restore` might need
    // it. `aside` is filled only once the copy is fully written and synced, which lets `restore`
    // name it without further checks. A folder that takes no new file is no error; the save goes
    // on without a copy.
    std::optional<Removal> aside_removal;
    std::string aside;
    if (auto made = make_temporary(target.folder_, target.name_)) {
        auto& [aside_fd, aside_name] = *made;
        aside_removal.emplace(target.folder_, aside_name);
        if (write_all(aside_fd.get(), old_text) == 0 && ::fsync(aside_fd.get()) == 0) {
            aside = aside_name;
        }
    }
    // KEEP_SIZE reserves blocks without changing the visible length, so a full disk is met here
    // while the contents are still the old ones. File systems that have no such call are let
    // through.
    if (text.size() > old_text.size()) {
        if (::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size())) != 0 &&
            errno != EOPNOTSUPP && errno != ENOSYS) {
            return std::unexpected(error_of(target, errno));
        }
    }
    // Takes the errno as a value because its own calls may overwrite errno. ftruncate cuts off
    // whatever the failed attempt had added beyond the old length.
    auto restore = [&](int code) {
        SaveError failed = error_of(target, code);
        const bool restored = write_all(fd.get(), old_text) == 0 &&
                              ::ftruncate(fd.get(), static_cast<off_t>(old_text.size())) == 0 &&
                              ::fsync(fd.get()) == 0;
        if (!restored) {
            // The kind has to change as well as the reason: the template for NoSpace says that the
            // file is unchanged, which no longer holds here.
            failed.kind = ErrorKind::Io;
            failed.reason = describe_errno(code) + "; the file may be damaged";
            if (!aside.empty()) {
                aside_removal->keep();
                failed.reason += ", its old contents are in " +
                                 (target.resolved_.parent_path() / aside).string();
            }
        }
        return std::unexpected(failed);
    };
    if (int code = write_all(fd.get(), text); code != 0) {
        return restore(code);
    }
    // Without the cut, a shorter text would keep the old tail: 14 bytes written over 23 would
    // leave 9 old ones behind.
    if (::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0 || ::fsync(fd.get()) != 0) {
        return restore(errno);
    }
    struct stat written {};
    if (::fstat(fd.get(), &written) != 0) {
        return std::unexpected(error_of(target, errno));
    }
    target.identity_ = identity_of(written, text);
    return {};
}

std::expected<Opened, SaveError> open_target(const fs::path& path) {
    return Access::open(path);
}

std::expected<DiskState, SaveError> check(const Target& target) {
    return Access::check(target);
}

std::expected<std::string, SaveError> reload(Target& target) {
    return Access::reload(target);
}

std::expected<void, SaveError> save(Target& target, std::string_view text,
                                    const SaveOptions& options) {
    return Access::save(target, text, options);
}

} // namespace file_save

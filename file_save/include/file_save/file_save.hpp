// Reading a file for editing and saving it back without losing it or another file. The target
// is resolved once when it is opened (a symbolic link keeps pointing at the file it pointed at
// then) and its folder is held open, so a name swapped afterwards for a link or another file is
// noticed rather than followed. A save goes through a temporary file beside the target and a
// rename that keeps the owner, group, mode and extended attributes (ACLs among them); a file with
// other hard links, or one in a folder that cannot take a new file, is written in place with its
// old bytes kept for a restore. Every failure leaves the file as it was and says why.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>
#include <time.h>

namespace file_save {

enum class ErrorKind {
    Unreadable,    // the file could not be opened or read
    NotAFile,      // a folder, a FIFO, a device: nothing an editor can hold
    ChangedOnDisk, // another program wrote it since it was read or saved (may be overwritten)
    Deleted,       // the name is gone (may be written anew)
    ReadOnly,      // the file's mode says it is not to be written (may be replaced anyway)
    Replaced,      // the name now refers to another file, a link or a folder: refused
    OwnerNotKept,  // the new file could not be given the old owner and group
    NoSpace,       // the file system is full
    ReadOnlyFileSystem,
    NotPermitted, // neither a new file beside it nor the file itself may be written
    Io,           // any other failure of the system
};

struct SaveError {
    ErrorKind kind = ErrorKind::Io;
    std::string file;   // the name the user gave
    std::string reason; // the system's words, or what the name now is; may be empty
    // The user's one line, in English; message_template(kind) is its pattern.
    std::string text() const;
};

// The pattern of SaveError::text() for `kind`, with "{file}" and "{reason}" placeholders, for a
// caller that translates it before filling it in.
std::string_view message_template(ErrorKind kind);

// What is known of the file as it was last read or written.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    std::uint64_t hash = 0; // of the bytes
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

class Target {
  public:
    Target() = default;
    ~Target();
    Target(Target&& other) noexcept;
    Target& operator=(Target&& other) noexcept;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    const std::filesystem::path& path() const { return path_; }         // as given
    const std::filesystem::path& resolved() const { return resolved_; } // the file itself
    const Identity& identity() const { return identity_; }

  private:
    friend struct Access;
    std::filesystem::path path_;
    std::filesystem::path resolved_;
    std::string name_; // in the held folder
    int folder_ = -1;
    Identity identity_;
};

struct Opened {
    Target target;
    std::string text;
};

// Resolves and reads `path`. A folder or a FIFO is refused without waiting for a writer.
std::expected<Opened, SaveError> open_target(const std::filesystem::path& path);

enum class DiskState {
    Unchanged,
    Changed,  // same file, other size, time or bytes
    Deleted,  // the name is gone
    Replaced, // the name refers to another file, a link or a folder
};

std::expected<DiskState, SaveError> check(const Target& target);

// Reads the file again under its held name and takes what it holds as the known state.
std::expected<std::string, SaveError> reload(Target& target);

struct SaveOptions {
    bool overwrite_changed = false;   // the user said to overwrite another program's changes
    bool overwrite_read_only = false; // the user said to replace a read-only file
    bool recreate_deleted = false;    // the user said to write a deleted file anew
};

// Writes `text` as the target's new contents. ChangedOnDisk, Deleted and ReadOnly are questions
// for the user: the same call with the matching option set goes ahead.
std::expected<void, SaveError> save(Target& target, std::string_view text,
                                    const SaveOptions& options = {});

} // namespace file_save

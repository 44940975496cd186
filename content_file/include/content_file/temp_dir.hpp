// A private scratch directory that lives exactly as long as its owner, held open from its
// creation, and the removal of those a killed run left behind.
#pragma once

#include "qbox/container.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace content_file {

// Why no private directory was made: the folder it was to go into and the system's error.
struct TempDirError {
    std::filesystem::path folder;
    std::error_code error;
};

// The folder private directories are made in: TMPDIR when it is set and not empty, else /tmp,
// made absolute.
std::filesystem::path temp_base();

// A uniquely named directory in the system's temporary directory (temp_base), made with the
// permission bits 0700 and held open from the moment it exists. Destroying the object empties
// the directory it made, through that descriptor, and removes its name only while the name
// still leads to it, so a directory that someone put in its place is left alone. Move-only:
// exactly one owner removes it.
class TempDir {
  public:
    // The directory is named `prefix`, this process's id, "-" and six random characters, so that
    // a later run can tell whether the one that made it still lives (remove_stale_dirs). Fails
    // when there is no usable temporary directory or it refuses us.
    [[nodiscard]] static std::expected<TempDir, TempDirError> create(std::string_view prefix);

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return folder_.path; }
    // The descriptor (borrowed: it lives as long as the object) and the name.
    const qbox::HeldFolder& folder() const { return folder_; }

    // Whether the directory can still be trusted (is_private_dir): false once a cleaner removed
    // it, someone put another in its place, or its owner or mode changed. Its owner should then
    // drop it and make a new one.
    [[nodiscard]] bool usable() const;

  private:
    explicit TempDir(qbox::HeldFolder folder) : folder_(std::move(folder)) {}
    void remove() noexcept;

    qbox::HeldFolder folder_; // fd -1 and an empty path once moved from
};

// Whether `folder.path` still leads to the directory open as `folder.fd` (the same device and
// inode, not a link), and that directory belongs to this user and has the mode 0700.
[[nodiscard]] bool is_private_dir(const qbox::HeldFolder& folder);

// Removes, from temp_base, the directories that TempDir::create made with `prefix` in runs that
// have ended without removing them (killed, or crashed): only those named as create names them,
// owned by this user, whose creating process no longer exists. A process of the same id that
// started since keeps its directory until it ends. Returns how many were removed.
std::size_t remove_stale_dirs(std::string_view prefix);

// The process id that a private directory's name gives, if it is one that create made with
// `prefix`: the prefix, digits, "-" and six letters or digits.
[[nodiscard]] std::optional<pid_t> creator_of(std::string_view name, std::string_view prefix);

} // namespace content_file

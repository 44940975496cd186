// A private scratch directory that lives exactly as long as its owner.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace content_file {

// A uniquely named directory in the system's temporary directory (TMPDIR when it is set), made
// with the permission bits 0700. Destroying the object removes the directory and everything in
// it. Move-only: exactly one owner removes it.
class TempDir {
  public:
    // The directory is named `prefix` followed by six random characters. Fails with the
    // operating system's error when there is no usable temporary directory or it refuses us.
    [[nodiscard]] static std::expected<TempDir, std::error_code> create(std::string_view prefix);

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }

  private:
    explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
    void remove() noexcept;

    std::filesystem::path path_; // empty once moved from
};

} // namespace content_file

// mkdtemp picks the unique name and creates the directory in one step, so no other process can
// slip in between choosing a name and using it.
#include "content_file/temp_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace content_file {

std::expected<TempDir, std::error_code> TempDir::create(std::string_view prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        return std::unexpected(ec);
    }
    // An absolute name stays right if the working directory changes, and cannot start with "-"
    // when it is handed to another program.
    base = std::filesystem::absolute(base, ec);
    if (ec) {
        return std::unexpected(ec);
    }
    std::string pattern = (base / std::string(prefix)).string() + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        return std::unexpected(std::error_code(errno, std::system_category()));
    }
    TempDir dir{std::filesystem::path(buffer.data())};
    // mkdtemp asks for 0700, but the file-creation mask could still take bits away; the owner
    // needs all three to write, list and remove the files put here.
    if (::chmod(buffer.data(), S_IRWXU) != 0) {
        return std::unexpected(std::error_code(errno, std::system_category()));
    }
    return dir;
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TempDir::~TempDir() {
    remove();
}

void TempDir::remove() noexcept {
    if (path_.empty()) {
        return;
    }
    // Best effort: there is nobody to tell at exit, and a leftover beats a crash.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    path_.clear();
}

} // namespace content_file

// A scratch folder for one test: made fresh in the system's temporary directory (TMPDIR when it
// is set) and removed with everything in it when the test is done. Made with mkdtemp, which
// picks a name no other process holds and creates the folder in one step, so tests running at
// once never share one.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace scratch {

class Folder {
  public:
    // Named `prefix` and six random characters. Throws std::system_error when no folder can be
    // made: a test cannot go on without one.
    explicit Folder(std::string_view prefix = "qq-test") {
        const std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            throw std::system_error(errno, std::system_category(),
                                    "cannot make a scratch folder " + pattern);
        }
        path_ = buffer.data();
    }
    // A test may have taken its own rights on the folder away (to see a failure to list or to
    // write); the owner gets them back so that everything in it can be removed.
    ~Folder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

    // Writes `bytes` to the file `relative`, making the folders it lies in; returns its path.
    std::filesystem::path write(std::string_view relative, std::string_view bytes) const {
        const std::filesystem::path target = path_ / relative;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return target;
    }

  private:
    std::filesystem::path path_;
};

} // namespace scratch

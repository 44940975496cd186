// Held text of boxql: memory first, then a temporary file that is unlinked from the start.
#include "boxql_held.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace boxql_cli {

namespace {

// The temporary folder, as mktemp(1) chooses it.
std::string temporary_folder() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

// A file open for reading and writing that no name leads to. O_TMPFILE makes it so from the
// start; where the file system cannot, a named file is unlinked at once.
int nameless_file(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only the errors that mean O_TMPFILE is not supported lead on to the named file. Success, or
    // another failure such as a missing folder, is returned at once with errno intact for the
    // caller's message.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    std::string name = folder + "/boxql-rows-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::unlink(name.c_str());
    }
    return fd;
}

} // namespace

HeldText::~HeldText() {
    if (file_ >= 0) {
        ::close(file_);
    }
}

// Appends the text in memory to the file, created on the first call. The file offset only moves
// forward here, so rows keep their order over many calls.
std::expected<void, std::string> HeldText::write_out() {
    if (file_ < 0) {
        folder_ = temporary_folder();
        file_ = nameless_file(folder_);
        if (file_ < 0) {
            return std::unexpected("cannot hold the rows in a temporary file in " + folder_ + ": " +
                                   std::strerror(errno));
        }
    }
    for (std::size_t done = 0; done < text_.size();) {
        const ssize_t n = ::write(file_, text_.data() + done, text_.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes sets no errno, so it is reported as ENOSPC rather than tried again
        // forever.
        if (n <= 0) {
            return std::unexpected("cannot hold the rows in a temporary file in " + folder_ + ": " +
                                   std::strerror(n < 0 ? errno : ENOSPC));
        }
        done += static_cast<std::size_t>(n);
    }
    text_.clear();
    return {};
}

std::expected<void, std::string> HeldText::keep_bounded() {
    if (text_.size() < memory_bytes_) {
        return {};
    }
    return write_out();
}

std::expected<void, std::string>
HeldText::replay(const std::function<std::size_t(std::string_view)>& use) {
    // Nothing was spilled: the text goes to `use` whole, and its result is not needed as no more
    // follows.
    if (file_ < 0) {
        use(text_);
        text_.clear();
        return {};
    }
    // The newest rows are still in memory; written out first, they are read back last, in order.
    if (auto written = write_out(); !written) {
        return written;
    }
    if (::lseek(file_, 0, SEEK_SET) < 0) {
        return std::unexpected("cannot read back the rows held in " + folder_ + ": " +
                               std::strerror(errno));
    }
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    std::string piece;
    while (true) {
        // What `use` left, such as a row cut at the end of a piece, stays in front of the next
        // read: with 300 bytes left, new data starts at offset 300. If it takes 0, the piece grows
        // by up to 1 MiB a round until a long row fits.
        const std::size_t kept = piece.size();
        piece.resize(kept + PIECE);
        const ssize_t n = ::read(file_, piece.data() + kept, PIECE);
        if (n < 0 && errno == EINTR) {
            piece.resize(kept);
            continue;
        }
        if (n < 0) {
            return std::unexpected("cannot read back the rows held in " + folder_ + ": " +
                                   std::strerror(errno));
        }
        piece.resize(kept + static_cast<std::size_t>(n));
        if (n == 0 && piece.empty()) {
            return {};
        }
        const std::size_t taken = use(piece);
        // npos means the consumer stopped, which is no error here. At the end of the file (n == 0)
        // the remainder has just been offered one last time.
        if (taken == std::string::npos || n == 0) {
            return {};
        }
        piece.erase(0, taken);
    }
}

} // namespace boxql_cli

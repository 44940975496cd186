// Opening a candidate the walk found, on whichever thread reads it.
#include "open_candidate.hpp"

#include "query/descriptors.hpp"
#include "walk_open.hpp"

#include "qbox/container.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace query {

namespace {

// Opens with `open` again while it fails for want of a descriptor and one may come back.
template <typename Open> std::expected<qbox::File, std::error_code> waiting(Open open) {
    DescriptorWait wait;
    while (true) {
        auto opened = open();
        if (opened || !wait.again(opened.error())) {
            return opened;
        }
    }
}

// The candidate's own folder, when the walk did not hold it: reached from the one it held
// without following a link on the way (unless the walk follows links), so that a name swapped
// for a link since the listing leads nowhere rather than out of the scanned folder.
struct OwnFolder {
    int fd = -1;
    ~OwnFolder() {
        if (fd >= 0) {
            ::close(fd);
            descriptor_given_back();
        }
    }
};

} // namespace

// The name may have been switched to a FIFO or a device since it was listed: qbox's open does
// not wait on the one nor take the other as a terminal, and keeps only a regular file. A name
// the listing called a regular file is opened without that check (reading the file makes it),
// unless it has turned into a link since.
Opened open_candidate(const Candidate& candidate) {
    int folder = candidate.folder->fd();
    const char* name = candidate.name.c_str();
    OwnFolder own;
    if (const std::size_t slash = candidate.name.rfind('/'); slash != std::string::npos) {
        own.fd = open_below(folder, candidate.name.substr(0, slash),
                            O_PATH | O_DIRECTORY | O_CLOEXEC, candidate.through_links);
        if (own.fd < 0) {
            const int error = errno;
            if (error == ENOTDIR || error == ELOOP) {
                return std::optional<qbox::File>(); // a folder on the way is no longer one
            }
            if (candidate.unchecked && error == ENOENT) {
                return std::unexpected(std::string("cannot read"));
            }
            return std::unexpected(
                qbox::ContainerError::io(std::error_code(error, std::system_category())).text());
        }
        folder = own.fd;
        name += slash + 1;
    }
    std::expected<qbox::File, std::error_code> opened;
    if (candidate.unchecked) {
        opened = waiting([&] { return qbox::File::open_listed_at(folder, name); });
        if (!opened && opened.error() == std::errc::too_many_symbolic_link_levels) {
            opened = waiting([&] { return qbox::File::open_at(folder, name); });
        }
    } else {
        opened = waiting([&] { return qbox::File::open_at(folder, name); });
    }
    if (opened) {
        return std::optional<qbox::File>(std::move(*opened));
    }
    if (opened.error() == qbox::FileError::NotRegularFile) {
        return std::optional<qbox::File>(); // ignored, as the walk ignores what is not a file
    }
    if (candidate.unchecked) {
        // The walk did not stat this one: the stat it would have made decides now.
        struct stat meta {};
        if (::fstatat(folder, name, &meta, 0) != 0) {
            return std::unexpected(std::string("cannot read"));
        }
        if (!S_ISREG(meta.st_mode)) {
            return std::optional<qbox::File>(); // replaced since it was listed
        }
    }
    return std::unexpected(qbox::ContainerError::io(opened.error()).text());
}

} // namespace query

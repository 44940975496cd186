// Opening a candidate the walk found, on whichever thread reads it.
#include "open_candidate.hpp"

#include "qbox/container.hpp"

#include <sys/stat.h>

namespace query {

// The name may have been switched to a FIFO or a device since it was listed: qbox's open does
// not wait on the one nor take the other as a terminal, and keeps only a regular file. A name
// the listing called a regular file is opened without that check (reading the file makes it),
// unless it has turned into a link since.
Opened open_candidate(const Candidate& candidate) {
    std::expected<qbox::File, std::error_code> opened;
    if (candidate.unchecked && candidate.folder) {
        opened = qbox::File::open_listed_at(candidate.folder->fd(), candidate.name.c_str());
        if (!opened && opened.error() == std::errc::too_many_symbolic_link_levels) {
            opened = qbox::File::open_at(candidate.folder->fd(), candidate.name.c_str());
        }
    } else {
        opened = candidate.folder
                     ? qbox::File::open_at(candidate.folder->fd(), candidate.name.c_str())
                     : qbox::File::open(candidate.name);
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
        const bool stated = candidate.folder ? ::fstatat(candidate.folder->fd(),
                                                         candidate.name.c_str(), &meta, 0) == 0
                                             : ::stat(candidate.name.c_str(), &meta) == 0;
        if (!stated) {
            return std::unexpected(std::string("cannot read"));
        }
        if (!S_ISREG(meta.st_mode)) {
            return std::optional<qbox::File>(); // replaced since it was listed
        }
    }
    return std::unexpected(qbox::ContainerError::io(opened.error()).text());
}

} // namespace query

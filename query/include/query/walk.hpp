// The folder walk of a scan: depth-first, each folder's entries in ascending byte order of their
// names, a subfolder's contents in place of the subfolder, links to folders never entered.
#pragma once

#include "query/listing.hpp"

#include "qbox/file.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace query {

// A file or folder the walk reached but could not use, and why.
struct SkipNotice {
    std::string path; // relative to the scanned folder, as the file system's bytes
    std::string reason;
    friend bool operator==(const SkipNotice&, const SkipNotice&) = default;
};

struct FolderWalk {
    std::string source;
    bool recursive = false;
    std::vector<Listing> stack;
};

// A container file to read, found by the walk but not opened yet: opening it is part of reading
// it, which a scan may do on another thread.
struct Candidate {
    std::string relative;
    std::string name; // within `folder` when that is held open, else the full path
    std::shared_ptr<const qbox::File> folder;
    // The listing named it a plain file and the walk did not look further (see next_file).
    bool unchecked = false;
};

// The walk over `source`, which must list; the error is the listing's.
[[nodiscard]] std::expected<FolderWalk, std::error_code> start_walk(const std::string& source,
                                                                    bool recursive);

// The next candidate, or nothing at the end; records what it cannot use in `skips`. A folder's
// entries are stat-ed, following links, to learn what they are ("cannot read" when that fails),
// except a plain file that the listing names a candidate: opening it tells as much, and when the
// open fails, a stat decides between "cannot read" and the open's own error.
std::optional<Candidate> next_file(FolderWalk& walk, std::vector<SkipNotice>& skips);

// A regular file's name is a candidate when its extension equals "qbox" ignoring ASCII case.
bool has_container_extension(std::string_view name);

} // namespace query

// The folder walk of a scan: depth-first, each folder's entries in ascending byte order of their
// names, a subfolder's contents in place of the subfolder, links to folders never entered.
#pragma once

#include "qbox/file.hpp"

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
};

struct DirEntry {
    std::string name;
    bool symlink = false; // the entry itself, links not followed
    // The listing says so (a plain file, never a link): the walk then learns whatever else it
    // needs from opening the file, rather than from a stat of its own.
    bool regular = false;
};

// One folder's entries, sorted by name in descending byte order: the walk takes them from the
// back, so they come out ascending.
struct Listing {
    std::string full;     // the folder's path as given to the file system
    std::string relative; // the folder relative to the scanned one ("" for the scanned one)
    std::vector<DirEntry> entries;
    // The folder held open while its entries are visited, so that each is opened by its name
    // alone; not open when no descriptor was to be had, and then the full path serves.
    std::shared_ptr<const qbox::File> folder;
};

std::expected<Listing, std::error_code> list_folder(const std::string& path);

struct FolderWalk {
    std::string source;
    bool recursive = false;
    std::vector<Listing> stack;
};

// A container file to read, already opened for reading, or the error of opening it.
struct Candidate {
    std::string relative;
    std::expected<qbox::File, std::error_code> file;
};

// The walk over `source`, which must list; the error is the listing's.
std::expected<FolderWalk, std::error_code> start_walk(const std::string& source, bool recursive);

// The next candidate, or nothing at the end; records what it cannot use in `skips`. A folder's
// entries are stat-ed, following links, to learn what they are ("cannot read" when that fails),
// except a plain file that the listing names a candidate: opening it tells as much, and when the
// open fails, a stat decides between "cannot read" and the open's own error.
std::optional<Candidate> next_file(FolderWalk& walk, std::vector<SkipNotice>& skips);

// A regular file's name is a candidate when its extension equals "qbox" ignoring ASCII case.
bool has_container_extension(std::string_view name);

// A path's bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string display_text(std::string_view bytes);

} // namespace query

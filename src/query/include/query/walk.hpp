// The folder walk of a scan: depth-first, each folder's entries in ascending byte order of their
// names, a subfolder's contents in place of the subfolder, links to folders never entered.
#pragma once

#include <expected>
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
};

// One folder's entries, sorted by name in descending byte order: the walk takes them from the
// back, so they come out ascending.
struct Listing {
    std::string full;     // the folder's path as given to the file system
    std::string relative; // the folder relative to the scanned one ("" for the scanned one)
    std::vector<DirEntry> entries;
};

std::expected<Listing, std::error_code> list_folder(const std::string& path);

struct FolderWalk {
    std::string source;
    bool recursive = false;
    std::vector<Listing> stack;
};

// A container file to read.
struct Candidate {
    std::string relative;
    std::string full;
};

// The walk over `source`, which must list; the error is the listing's.
std::expected<FolderWalk, std::error_code> start_walk(const std::string& source, bool recursive);

// The next candidate, or nothing at the end; records what it cannot use in `skips`.
std::optional<Candidate> next_file(FolderWalk& walk, std::vector<SkipNotice>& skips);

// A regular file's name is a candidate when its extension equals "qbox" ignoring ASCII case.
bool has_container_extension(std::string_view name);

// A path's bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string display_text(std::string_view bytes);

} // namespace query

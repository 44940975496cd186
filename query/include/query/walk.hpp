// The folder walk of a scan: depth-first, each folder's entries in ascending byte order of their
// names, a subfolder's contents in place of the subfolder, links to folders never entered unless
// the walk is told to follow them. Every folder is opened relative to the one it lies in, by its
// name alone and without following a link where the walk does not follow links: what the listing
// said and what the walk enters are the same entry, whatever is swapped in between, and a path
// of any length can be walked.
#pragma once

#include "query/listing.hpp"

#include "qbox/file.hpp"

#include <atomic>
#include <cstddef>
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
    // What the walk noticed: a file or folder it could not use, or a link it did not follow
    // because it leads back into a folder that it is walking.
    enum class Kind : std::uint8_t { Skipped, LinkLoop };
    std::string path;   // relative to the scanned folder, as the file system's bytes
    std::string reason; // for Skipped
    Kind kind = Kind::Skipped;
    friend bool operator==(const SkipNotice&, const SkipNotice&) = default;
};

// How a walk goes beyond its folder and its recursive flag (boxql's walk options); the default
// is the window's walk.
struct WalkRules {
    // Entries deeper than this are not looked at: 1 is the folder's own entries.
    std::optional<std::size_t> max_depth;
    // Entries whose relative path matches one of these are neither read nor entered (see
    // matches_exclude).
    std::vector<std::string> excludes;
    // Links to folders are entered (in a recursive walk), except one that leads back into a
    // folder being walked, which gives a notice instead.
    bool follow_links = false;
    // Further folders walked after the first, in order, each with paths relative to itself.
    std::vector<std::string> more_sources;
    // Paths start with the folder's absolute path instead of being relative to it.
    bool absolute_paths = false;
};

struct FolderWalk {
    bool recursive = false;
    WalkRules rules;
    std::vector<Listing> stack;
    std::string prefix;       // of the paths of the folder walked now: "" or its absolute path
    std::uint32_t source = 0; // the folders begun so far: the one walked now is source - 1
    struct Source {
        Listing root;
        std::string prefix;
    };
    std::vector<Source> sources; // the folders still to walk, the next one last
    // How many folders the walk may hold open, and how many it holds (also through the
    // candidates it handed out), shared with the candidates' holders on other threads.
    std::size_t most_held = 0;
    std::shared_ptr<std::atomic<std::size_t>> held;
};

// A container file to read, found by the walk but not opened yet: opening it is part of reading
// it, which a scan may do on another thread.
struct Candidate {
    std::string relative;
    // Within `folder`; a path of several names when the walk did not hold the candidate's own
    // folder open (no link is followed on the way to its last name).
    std::string name;
    std::shared_ptr<const qbox::File> folder;
    // The listing named it a plain file and the walk did not look further (see next_file).
    bool unchecked = false;
    // The walk follows links to folders, so `name` may lead through them.
    bool through_links = false;
    std::uint32_t source = 0; // the folder of the walk it lies in, 0 for the first
};

struct WalkStartError {
    std::string source;
    std::error_code error;
};

// The walk over `source`, which must list; the error is the listing's.
[[nodiscard]] std::expected<FolderWalk, std::error_code> start_walk(const std::string& source,
                                                                    bool recursive);
// The walk over `source` and then `rules.more_sources`, which must all list.
[[nodiscard]] std::expected<FolderWalk, WalkStartError> start_walk(const std::string& source,
                                                                   bool recursive, WalkRules rules);

// The next candidate, or nothing at the end; records what it cannot use in `skips`. A plain file
// that the listing names a candidate is handed out unlooked at: opening it tells as much, and
// when the open fails, a stat decides between "cannot read" and the open's own error. A folder
// is opened to be listed, not looked at first. Links, and entries the folder does not type, are
// stat-ed, following links, to learn what they are ("cannot read" when that fails).
std::optional<Candidate> next_file(FolderWalk& walk, std::vector<SkipNotice>& skips);

// A regular file's name is a candidate when its extension equals "qbox" ignoring ASCII case.
bool has_container_extension(std::string_view name);

// Whether an exclude pattern matches an entry, as fd and .gitignore read one: `*` and `?` match
// within one name, `**` across names, `[...]` one byte of a set (`[!...]` outside it), `\`
// quotes; a pattern with a `/` inside or at its front is matched against the whole relative
// path, one without against the entry's name; a pattern ending in `/` matches folders only.
bool matches_exclude(std::string_view pattern, std::string_view relative, std::string_view name,
                     bool folder);

} // namespace query

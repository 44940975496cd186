// The walk over folder listings, on the POSIX calls directly: a scan looks at every entry, and
// this keeps it at the cost of the system calls, with entries looked at relative to their
// folder's descriptor so that the kernel does not walk the whole path again for each.
#include "query/walk.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace query {

namespace {

// Folders deeper than this are visited by full paths, so that a deep tree cannot use up the
// descriptors that listing and reading need.
constexpr std::size_t HELD_FOLDERS = 32;

std::string join(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

bool held(const Listing& listing) {
    return listing.folder && listing.folder->is_open();
}

// The entry's metadata, links followed.
bool stat_entry(const Listing& listing, std::string_view name, struct stat& meta) {
    if (held(listing)) {
        return ::fstatat(listing.folder->fd(), std::string(name).c_str(), &meta, 0) == 0;
    }
    return ::stat(join(listing.full, name).c_str(), &meta) == 0;
}

} // namespace

std::expected<FolderWalk, std::error_code> start_walk(const std::string& source, bool recursive) {
    auto listing = list_folder(source);
    if (!listing) {
        return std::unexpected(listing.error());
    }
    FolderWalk walk{source, recursive, {}};
    walk.stack.push_back(std::move(*listing));
    return walk;
}

bool has_container_extension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    std::string_view extension = name.substr(dot + 1);
    constexpr std::string_view WANTED = "qbox";
    return extension.size() == WANTED.size() &&
           std::equal(extension.begin(), extension.end(), WANTED.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

namespace {

Candidate candidate_in(const Listing& listing, std::string_view name, std::string relative,
                       bool unchecked) {
    Candidate candidate;
    candidate.relative = std::move(relative);
    if (held(listing)) {
        candidate.name = name;
        candidate.folder = listing.folder;
    } else {
        candidate.name = join(listing.full, name);
    }
    candidate.unchecked = unchecked;
    return candidate;
}

} // namespace

std::optional<Candidate> next_file(FolderWalk& walk, std::vector<SkipNotice>& skips) {
    while (!walk.stack.empty()) {
        Listing& top = walk.stack.back();
        if (top.empty()) {
            walk.stack.pop_back();
            continue;
        }
        const DirEntry entry = top.take(); // its name lives until the next take from `top`
        std::string relative =
            top.relative.empty() ? std::string(entry.name) : join(top.relative, entry.name);

        if (entry.regular && has_container_extension(entry.name)) {
            return candidate_in(top, entry.name, std::move(relative), true);
        }

        struct stat meta {};
        if (!stat_entry(top, entry.name, meta)) {
            skips.push_back(SkipNotice{std::move(relative), "cannot read"});
            continue;
        }
        if (S_ISDIR(meta.st_mode)) {
            if (entry.symlink || !walk.recursive) {
                continue;
            }
            auto listing =
                list_folder(join(top.full, entry.name), walk.stack.size() < HELD_FOLDERS);
            if (!listing) {
                skips.push_back(SkipNotice{std::move(relative),
                                           "cannot list directory: " + listing.error().message()});
                continue;
            }
            listing->relative = std::move(relative);
            // `top` and `entry` may dangle after the push; they are not used again.
            walk.stack.push_back(std::move(*listing));
            continue;
        }
        if (S_ISREG(meta.st_mode) && has_container_extension(entry.name)) {
            return candidate_in(top, entry.name, std::move(relative), false);
        }
    }
    return std::nullopt;
}

} // namespace query

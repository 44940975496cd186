// The walk over folder listings, on the POSIX calls directly: a scan may pass a million entries,
// and this keeps it at the cost of the system calls. Every entry is reached relative to a folder
// the walk holds open, so that the kernel does not walk the whole path again for each, a path
// longer than PATH_MAX is no obstacle, and a folder is opened with O_NOFOLLOW: the entry the
// listing named a folder is the one entered, or the open fails, in one system call.
#include "query/walk.hpp"

#include "query/descriptors.hpp"
#include "walk_open.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace query {

namespace {

// The most folders a walk holds open, so that a deep tree cannot use up the descriptors that
// reading needs: a quarter of the descriptors to be had, from 1 to this. A folder below them is
// reached by its path from the deepest one held, which is held anyway once that path grows
// longer than FAR_BELOW, so that no path handed to the system comes near PATH_MAX.
constexpr std::size_t HELD_FOLDERS = 32;
constexpr std::size_t FAR_BELOW = 2048;

// The entry's path from the folder its listing holds.
std::string from_held(const Listing& listing, std::string_view name) {
    return listing.below.empty() ? std::string(name) : join_path(listing.below, name);
}

// A folder the walk holds, counted while anyone (a candidate handed out) keeps it.
std::shared_ptr<const qbox::File> hold(int fd,
                                       const std::shared_ptr<std::atomic<std::size_t>>& held) {
    held->fetch_add(1);
    return std::shared_ptr<const qbox::File>(new qbox::File(fd), [held](const qbox::File* file) {
        delete file;
        held->fetch_sub(1);
        descriptor_given_back();
    });
}

void close_given_back(int fd) {
    ::close(fd);
    descriptor_given_back();
}

} // namespace

int open_below(int folder, const std::string& path, int flags, bool follow) {
    if (!follow) {
        flags |= O_NOFOLLOW;
    }
    const bool nested = path.find('/') != std::string::npos;
    DescriptorWait wait;
    while (true) {
        int fd = -1;
        if (!nested || follow) {
            fd = ::openat(folder, path.c_str(), flags);
        } else {
            open_how how{};
            how.flags = static_cast<std::uint64_t>(flags);
            how.resolve = RESOLVE_NO_SYMLINKS;
            fd = static_cast<int>(::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how));
            // Not there (before Linux 5.6), or refused by a system-call filter.
            if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
                return open_name_by_name(folder, path, flags);
            }
        }
        if (fd >= 0 || (errno != EINTR && !wait.again(errno))) {
            return fd;
        }
    }
}

// Without openat2 (Linux before 5.6), one name after another, each with O_NOFOLLOW.
int open_name_by_name(int folder, const std::string& path, int flags) {
    int at = folder;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string name = path.substr(start, last ? std::string::npos : slash - start);
        const int step =
            open_below(at, name, last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC, false);
        const int error = errno;
        if (at != folder) {
            close_given_back(at);
        }
        if (step < 0 || last) {
            errno = error;
            return step;
        }
        at = step;
        start = slash + 1;
    }
}

namespace {

// The folder open as `fd`, listed for the walk, held or reached from `above`.
std::expected<Listing, std::error_code> list_for_walk(FolderWalk& walk, int fd,
                                                      const Listing* above, std::string_view name,
                                                      std::string relative) {
    auto listing =
        list_open_folder(fd, walk.recursive ? Keep::CandidatesAndFolders : Keep::Candidates);
    if (!listing) {
        close_given_back(fd);
        return listing;
    }
    listing->relative = std::move(relative);
    std::string below = above == nullptr ? std::string() : from_held(*above, name);
    if (above == nullptr || walk.held->load() < walk.most_held || below.size() > FAR_BELOW) {
        listing->folder = hold(fd, walk.held);
    } else {
        close_given_back(fd);
        listing->folder = above->folder;
        listing->below = std::move(below);
    }
    return listing;
}

bool same_folder(const Listing& listing, const struct stat& meta) {
    return listing.device == static_cast<std::uint64_t>(meta.st_dev) &&
           listing.inode == static_cast<std::uint64_t>(meta.st_ino);
}

void note_identity(Listing& listing, const struct stat& meta) {
    listing.device = static_cast<std::uint64_t>(meta.st_dev);
    listing.inode = static_cast<std::uint64_t>(meta.st_ino);
}

std::expected<FolderWalk::Source, std::error_code> open_source(FolderWalk& walk,
                                                               const std::string& path) {
    int fd = -1;
    DescriptorWait wait;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && (errno == EINTR || wait.again(errno)));
    if (fd < 0) {
        return std::unexpected(std::error_code(errno, std::system_category()));
    }
    struct stat meta {};
    if (walk.rules.follow_links && ::fstat(fd, &meta) != 0) {
        const std::error_code error(errno, std::system_category());
        close_given_back(fd);
        return std::unexpected(error);
    }
    auto root = list_for_walk(walk, fd, nullptr, {}, {});
    if (!root) {
        return std::unexpected(root.error());
    }
    note_identity(*root, meta);
    std::string prefix;
    if (walk.rules.absolute_paths) {
        std::error_code error;
        prefix = std::filesystem::absolute(path, error).lexically_normal().native();
        while (prefix.size() > 1 && prefix.back() == '/') {
            prefix.pop_back();
        }
    }
    return FolderWalk::Source{std::move(*root), std::move(prefix)};
}

} // namespace

std::expected<FolderWalk, std::error_code> start_walk(const std::string& source, bool recursive) {
    auto walk = start_walk(source, recursive, WalkRules{});
    if (!walk) {
        return std::unexpected(walk.error().error);
    }
    return std::move(*walk);
}

std::expected<FolderWalk, WalkStartError> start_walk(const std::string& source, bool recursive,
                                                     WalkRules rules) {
    FolderWalk walk;
    walk.recursive = recursive;
    walk.rules = std::move(rules);
    walk.held = std::make_shared<std::atomic<std::size_t>>(0);
    walk.most_held = std::clamp<std::size_t>(descriptor_room() / 4, 1, HELD_FOLDERS);
    std::vector<std::string> paths{source};
    paths.insert(paths.end(), walk.rules.more_sources.begin(), walk.rules.more_sources.end());
    for (const std::string& path : paths) {
        auto opened = open_source(walk, path);
        if (!opened) {
            return std::unexpected(WalkStartError{path, opened.error()});
        }
        walk.sources.push_back(std::move(*opened));
    }
    std::reverse(walk.sources.begin(), walk.sources.end());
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

// `[...]` at the front of `set` against `byte`: whether the set ends in the pattern (else the
// `[` is an ordinary byte), its length, and whether it matches.
struct SetMatch {
    bool closed = false;
    std::size_t length = 0;
    bool matched = false;
};

SetMatch match_set(std::string_view set, char byte) {
    std::size_t at = 1;
    const bool negated = at < set.size() && (set[at] == '!' || set[at] == '^');
    at += negated;
    bool matched = false;
    for (bool first = true; at < set.size(); first = false) {
        if (set[at] == ']' && !first) {
            return {true, at + 1, matched != negated};
        }
        char low = set[at];
        if (low == '\\' && at + 1 < set.size()) {
            low = set[++at];
        }
        char high = low;
        if (at + 2 < set.size() && set[at + 1] == '-' && set[at + 2] != ']') {
            high = set[at + 2];
            at += 2;
            if (high == '\\' && at + 1 < set.size()) {
                high = set[++at];
            }
        }
        const auto b = static_cast<unsigned char>(byte);
        matched = matched ||
                  (b >= static_cast<unsigned char>(low) && b <= static_cast<unsigned char>(high));
        ++at;
    }
    return {};
}

bool glob(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    while (p < pattern.size()) {
        const char c = pattern[p];
        if (c == '*') {
            const bool across = p + 1 < pattern.size() && pattern[p + 1] == '*';
            const std::size_t rest = p + (across ? 2 : 1);
            if (across && rest < pattern.size() && pattern[rest] == '/') {
                // "**/": no names, or any number of whole names.
                const std::string_view after = pattern.substr(rest + 1);
                if (glob(after, text.substr(t))) {
                    return true;
                }
                for (std::size_t k = t; k < text.size(); ++k) {
                    if (text[k] == '/' && glob(after, text.substr(k + 1))) {
                        return true;
                    }
                }
                return false;
            }
            for (std::size_t k = t;; ++k) {
                if (glob(pattern.substr(rest), text.substr(k))) {
                    return true;
                }
                if (k == text.size() || (!across && text[k] == '/')) {
                    return false;
                }
            }
        }
        if (t == text.size()) {
            return false;
        }
        if (c == '?') {
            if (text[t] == '/') {
                return false;
            }
        } else if (c == '[' && text[t] != '/' && match_set(pattern.substr(p), text[t]).closed) {
            const SetMatch set = match_set(pattern.substr(p), text[t]);
            if (!set.matched) {
                return false;
            }
            p += set.length;
            ++t;
            continue;
        } else {
            char wanted = c;
            if (c == '\\' && p + 1 < pattern.size()) {
                wanted = pattern[++p];
            }
            if (text[t] != wanted) {
                return false;
            }
        }
        ++p;
        ++t;
    }
    return t == text.size();
}

} // namespace

bool matches_exclude(std::string_view pattern, std::string_view relative, std::string_view name,
                     bool folder) {
    if (pattern.size() > 1 && pattern.back() == '/') {
        if (!folder) {
            return false;
        }
        pattern.remove_suffix(1);
    }
    const bool anchored = pattern.find('/') != std::string_view::npos;
    if (pattern.starts_with('/')) {
        pattern.remove_prefix(1);
    }
    return !pattern.empty() && glob(pattern, anchored ? relative : name);
}

namespace {

bool excluded(const WalkRules& rules, std::string_view relative, std::string_view name,
              bool folder) {
    return std::any_of(rules.excludes.begin(), rules.excludes.end(), [&](const std::string& p) {
        return matches_exclude(p, relative, name, folder);
    });
}

Candidate candidate_in(const FolderWalk& walk, const Listing& listing, std::string_view name,
                       std::string_view relative, bool unchecked) {
    Candidate candidate;
    candidate.relative =
        walk.prefix.empty() ? std::string(relative) : join_path(walk.prefix, relative);
    candidate.name = from_held(listing, name);
    candidate.folder = listing.folder;
    candidate.unchecked = unchecked;
    candidate.through_links = walk.rules.follow_links;
    candidate.source = walk.source - 1;
    return candidate;
}

void skip(const FolderWalk& walk, std::vector<SkipNotice>& skips, std::string_view relative,
          std::string reason, SkipNotice::Kind kind = SkipNotice::Kind::Skipped) {
    skips.push_back(
        SkipNotice{walk.prefix.empty() ? std::string(relative) : join_path(walk.prefix, relative),
                   std::move(reason), kind});
}

// Enters the folder `name` of the top listing: opened relative to the folder held, so that the
// entry the walk looked at is the one it lists; without following a link unless `follow`.
void enter(FolderWalk& walk, std::string_view name, std::string relative, bool follow,
           std::vector<SkipNotice>& skips) {
    const Listing& top = walk.stack.back();
    const int fd = open_below(top.folder->fd(), from_held(top, name),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC, follow);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) {
            return; // a link or a file since it was listed: not entered, as a link never is
        }
        if (errno == ENOENT) {
            skip(walk, skips, relative, "cannot read"); // gone since it was listed
            return;
        }
        skip(walk, skips, relative,
             "cannot list directory: " + std::error_code(errno, std::system_category()).message());
        return;
    }
    struct stat meta {};
    if (walk.rules.follow_links) {
        if (::fstat(fd, &meta) == 0 &&
            std::any_of(walk.stack.begin(), walk.stack.end(),
                        [&](const Listing& above) { return same_folder(above, meta); })) {
            close_given_back(fd);
            skip(walk, skips, relative, {}, SkipNotice::Kind::LinkLoop);
            return;
        }
    }
    auto listing = list_for_walk(walk, fd, &top, name, relative);
    if (!listing) {
        skip(walk, skips, relative, "cannot list directory: " + listing.error().message());
        return;
    }
    note_identity(*listing, meta);
    // `top` and any entry taken from it may dangle after the push; they are not used again.
    walk.stack.push_back(std::move(*listing));
}

} // namespace

std::optional<Candidate> next_file(FolderWalk& walk, std::vector<SkipNotice>& skips) {
    while (!walk.stack.empty() || !walk.sources.empty()) {
        if (walk.stack.empty()) {
            walk.stack.push_back(std::move(walk.sources.back().root));
            walk.prefix = std::move(walk.sources.back().prefix);
            ++walk.source;
            walk.sources.pop_back();
        }
        Listing& top = walk.stack.back();
        if (top.empty()) {
            walk.stack.pop_back();
            continue;
        }
        const DirEntry entry = top.take(); // its name lives until the next take from `top`
        std::string relative =
            top.relative.empty() ? std::string(entry.name) : join_path(top.relative, entry.name);
        if (excluded(walk.rules, relative, entry.name, entry.kind == EntryKind::Folder)) {
            continue;
        }
        const bool deeper_allowed =
            walk.recursive && (!walk.rules.max_depth || walk.stack.size() < *walk.rules.max_depth);

        switch (entry.kind) {
        case EntryKind::Regular:
            if (has_container_extension(entry.name)) {
                return candidate_in(walk, top, entry.name, relative, true);
            }
            continue;
        case EntryKind::Folder:
            if (deeper_allowed) {
                enter(walk, entry.name, std::move(relative), false, skips);
            }
            continue;
        case EntryKind::Link:
        case EntryKind::Other:
            break;
        }

        struct stat meta {};
        if (::fstatat(top.folder->fd(), from_held(top, entry.name).c_str(), &meta, 0) != 0) {
            skip(walk, skips, relative, "cannot read");
            continue;
        }
        if (S_ISDIR(meta.st_mode)) {
            const bool link = entry.kind == EntryKind::Link;
            if (!deeper_allowed || (link && !walk.rules.follow_links) ||
                excluded(walk.rules, relative, entry.name, true)) {
                continue;
            }
            enter(walk, entry.name, std::move(relative), link, skips);
            continue;
        }
        if (S_ISREG(meta.st_mode) && has_container_extension(entry.name)) {
            return candidate_in(walk, top, entry.name, relative, false);
        }
    }
    return std::nullopt;
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

} // namespace query

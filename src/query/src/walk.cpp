// Folder listings and the walk over them, on the POSIX calls directly: a scan lists and looks at
// every entry, and this keeps it at the cost of the system calls, with files opened relative to
// their folder's descriptor so that the kernel does not walk the whole path again for each.
#include "query/walk.hpp"

#include "textkit/utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace query {

namespace {

std::string join(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

std::error_code last_error() {
    return {errno, std::system_category()};
}

bool held(const Listing& listing) {
    return listing.folder && listing.folder->is_open();
}

// Opens `name` in the listing's folder when that is held open, else by its full path.
std::expected<qbox::File, std::error_code> open_entry(const Listing& listing,
                                                      const std::string& name) {
    const std::string full = held(listing) ? std::string() : join(listing.full, name);
    int fd;
    do {
        fd = held(listing) ? ::openat(listing.folder->fd(), name.c_str(), O_RDONLY | O_CLOEXEC)
                           : ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::unexpected(last_error());
    }
    return qbox::File(fd);
}

// The entry's metadata, links followed.
bool stat_entry(const Listing& listing, const std::string& name, struct stat& meta) {
    if (held(listing)) {
        return ::fstatat(listing.folder->fd(), name.c_str(), &meta, 0) == 0;
    }
    return ::stat(join(listing.full, name).c_str(), &meta) == 0;
}

// Sorts entries by name in descending byte order. A big folder holds thousands of names in the
// order the file system keeps them, and comparing strings is most of sorting them, so each name's
// first 16 bytes are compared as two big-endian integers (zero bytes past the end, which no name
// holds) and only names that agree on all of them are compared whole.
void sort_descending(std::vector<DirEntry>& entries) {
    struct Key {
        std::uint64_t high;
        std::uint64_t low;
        std::uint32_t index;
    };
    const auto prefix = [](std::string_view name, std::size_t from) {
        std::uint64_t value = 0;
        for (std::size_t i = from; i < from + 8; ++i) {
            value = value << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
        }
        return value;
    };
    std::vector<Key> keys(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        keys[i] = {prefix(entries[i].name, 0), prefix(entries[i].name, 8),
                   static_cast<std::uint32_t>(i)};
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.high != b.high) {
            return a.high > b.high;
        }
        if (a.low != b.low) {
            return a.low > b.low;
        }
        return entries[a.index].name > entries[b.index].name;
    });
    // Put each entry in its place by following the permutation's cycles, so that a big folder's
    // listing is not held twice.
    for (std::size_t start = 0; start < keys.size(); ++start) {
        if (keys[start].index == start) {
            continue;
        }
        DirEntry moving = std::move(entries[start]);
        std::size_t at = start;
        while (keys[at].index != start) {
            const std::size_t from = keys[at].index;
            entries[at] = std::move(entries[from]);
            keys[at].index = static_cast<std::uint32_t>(at);
            at = from;
        }
        entries[at] = std::move(moving);
        keys[at].index = static_cast<std::uint32_t>(at);
    }
}

// Folders deeper than this are visited by full paths, so that a deep tree cannot use up the
// descriptors that listing and reading need.
constexpr std::size_t HELD_FOLDERS = 32;

std::expected<Listing, std::error_code> list_folder(const std::string& path, bool hold) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return std::unexpected(last_error());
    }
    Listing listing;
    listing.full = path;
    std::error_code error;
    while (true) {
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) {
                error = last_error();
            }
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool symlink = entry->d_type == DT_LNK;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat own {};
            if (::fstatat(::dirfd(dir), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0) {
                symlink = S_ISLNK(own.st_mode);
            }
        }
        listing.entries.push_back(DirEntry{std::string(name), symlink, entry->d_type == DT_REG});
    }
    if (!error && hold) {
        // Without a spare descriptor the walk uses full paths.
        const int kept = ::fcntl(::dirfd(dir), F_DUPFD_CLOEXEC, 0);
        if (kept >= 0) {
            listing.folder = std::make_shared<const qbox::File>(kept);
        }
    }
    ::closedir(dir);
    if (error) {
        return std::unexpected(error);
    }
    sort_descending(listing.entries);
    return listing;
}

} // namespace

std::expected<Listing, std::error_code> list_folder(const std::string& path) {
    return list_folder(path, true);
}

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

std::optional<Candidate> next_file(FolderWalk& walk, std::vector<SkipNotice>& skips) {
    while (!walk.stack.empty()) {
        Listing& top = walk.stack.back();
        if (top.entries.empty()) {
            walk.stack.pop_back();
            continue;
        }
        DirEntry entry = std::move(top.entries.back());
        top.entries.pop_back();
        std::string relative = top.relative.empty() ? entry.name : join(top.relative, entry.name);

        if (entry.regular && has_container_extension(entry.name)) {
            auto file = open_entry(top, entry.name);
            if (!file) {
                struct stat meta {};
                if (!stat_entry(top, entry.name, meta)) {
                    skips.push_back(SkipNotice{std::move(relative), "cannot read"});
                    continue;
                }
                if (!S_ISREG(meta.st_mode)) {
                    continue; // replaced since it was listed
                }
            }
            return Candidate{std::move(relative), std::move(file)};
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
            // `top` may dangle after the push; it is not used again.
            walk.stack.push_back(std::move(*listing));
            continue;
        }
        if (S_ISREG(meta.st_mode) && has_container_extension(entry.name)) {
            return Candidate{std::move(relative), open_entry(top, entry.name)};
        }
    }
    return std::nullopt;
}

std::string display_text(std::string_view bytes) {
    return textkit::lossy(bytes);
}

} // namespace query

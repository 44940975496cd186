// Folder listings and the walk over them, on the POSIX calls directly: a scan lists and looks at
// every entry, and this keeps it at the cost of the system calls, with files opened relative to
// their folder's descriptor so that the kernel does not walk the whole path again for each.
#include "query/walk.hpp"

#include "qbox/container.hpp"
#include "textkit/utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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

// The entry's metadata, links followed.
bool stat_entry(const Listing& listing, std::string_view name, struct stat& meta) {
    if (held(listing)) {
        return ::fstatat(listing.folder->fd(), std::string(name).c_str(), &meta, 0) == 0;
    }
    return ::stat(join(listing.full, name).c_str(), &meta) == 0;
}

// Blocks of names grow from small (most folders hold a few entries, and a deep walk holds a
// listing per level) to this size, which also bounds the room a listing leaves unused.
constexpr std::size_t FIRST_BLOCK = 4096;
constexpr std::size_t LAST_BLOCK = std::size_t{1} << 20;
static_assert(LAST_BLOCK <= std::size_t{1} << 20, "offsets have 20 bits");

} // namespace

DirEntry Listing::at(std::size_t i) const {
    const Slot& slot = slots_[i];
    return DirEntry{name_of(slot), slot.symlink != 0, slot.regular != 0};
}

void Listing::add(std::string_view name, bool symlink, bool regular) {
    if (blocks_.empty() || block_used_ + name.size() > block_size_) {
        block_size_ = blocks_.empty() ? FIRST_BLOCK : std::min(block_size_ * 2, LAST_BLOCK);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
        block_used_ = 0;
    }
    std::memcpy(blocks_.back().get() + block_used_, name.data(), name.size());
    if (!adding_) {
        adding_ = std::make_unique<std::deque<Slot>>();
    }
    adding_->push_back(Slot{
        static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block_used_),
        static_cast<std::uint32_t>(name.size()), symlink ? 1u : 0u, regular ? 1u : 0u});
    block_used_ += name.size();
}

// Sorts the entries by name in descending byte order, so that the walk, which takes them from
// the back, visits them in ascending order.
void Listing::finish() {
    if (adding_) {
        slots_.reserve(slots_.size() + adding_->size());
        slots_.insert(slots_.end(), adding_->begin(), adding_->end());
        adding_.reset();
    }
    std::sort(slots_.begin(), slots_.end(),
              [this](const Slot& a, const Slot& b) { return name_of(a) > name_of(b); });
}

namespace {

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
        listing.add(name, symlink, entry->d_type == DT_REG);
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
    listing.finish();
    return listing;
}

} // namespace

std::expected<Listing, std::error_code> list_folder(const std::string& path) {
    return list_folder(path, true);
}

// The name may have been switched to a FIFO or a device since it was listed: qbox's open does
// not wait on the one nor take the other as a terminal, and keeps only a regular file.
Opened open_candidate(const Candidate& candidate) {
    auto opened = candidate.folder
                      ? qbox::File::open_at(candidate.folder->fd(), candidate.name.c_str())
                      : qbox::File::open(candidate.name);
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
        const DirEntry entry = top.back(); // its name lives as long as `top`
        top.pop_back();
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

std::string display_text(std::string_view bytes) {
    return textkit::lossy(bytes);
}

} // namespace query

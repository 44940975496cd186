// A folder's listing, on the POSIX calls directly: every entry is read once, its name packed
// into sorted runs that are merged as the entries are taken, so that a folder of a million
// entries costs a fraction of its names' raw size.
#include "query/listing.hpp"
#include "query/descriptors.hpp"
#include "query/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

namespace query {

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

} // namespace

// How a run is coded. Each entry is, against the entry before it in the run: a first byte with
// the entry's kind in its two low bits and the number of bytes it does not share above them (63
// meaning: 63 plus a varint that follows), then the varint lengths of the shared front and of
// the shared back, then the bytes not shared. The shared back lies wholly behind the shared
// front in both names; the first entry of a run shares nothing. The bytes not shared are coded
// in as few bits as the run's alphabet needs (the distinct bytes that occur there: decimal
// digits take 4 bits, lower-case letters and digits 6), packed from the lowest bit up and
// rounded up to whole bytes per entry; with more than 128 distinct bytes they are kept as they
// are.
namespace {

constexpr std::uint8_t KIND_BITS = 3;
constexpr std::size_t SHORT_MIDDLE = 63;
// The most an entry's coding takes besides its own bytes: the first byte and three varints of
// at most 16 bits.
constexpr std::size_t ENTRY_HEAD = 1 + 3 * 3;
// A run's bytes lie in blocks of at most this size (a run of few entries takes one small
// block); no entry spans two, and a block is given back once its entries have all been taken.
constexpr std::size_t RUN_BLOCK = std::size_t{64} << 10;
// Where the gathering of a chunk starts: most folders hold few entries, and a deep walk holds
// a listing per level.
constexpr std::size_t FIRST_NAMES = 1024;
constexpr std::size_t FIRST_SLOTS = 32;
constexpr unsigned RAW_BITS = 8;

void put_varint(unsigned char*& out, std::size_t value) {
    while (value >= 0x80) {
        *out++ = static_cast<unsigned char>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<unsigned char>(value);
}

std::size_t get_varint(const unsigned char*& in) {
    std::size_t value = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char byte = *in++;
        value |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) {
            return value;
        }
    }
}

// Makes room for `more` elements in steps that double up to `limit`, so that a chunk never
// holds more than its limit allows, nor reallocates once per entry.
template <typename Vector>
void make_room(Vector& vector, std::size_t more, std::size_t first, std::size_t limit) {
    const std::size_t wanted = vector.size() + more;
    if (wanted > vector.capacity()) {
        vector.reserve(std::max(wanted, std::min(std::max(vector.capacity() * 2, first), limit)));
    }
}

// How many bytes at the front and, behind those, at the back `name` shares with `previous`.
std::pair<std::size_t, std::size_t> shared(std::string_view previous, std::string_view name) {
    const std::size_t common = std::min(name.size(), previous.size());
    std::size_t prefix = 0;
    while (prefix < common && name[prefix] == previous[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < common - prefix &&
           name[name.size() - 1 - suffix] == previous[previous.size() - 1 - suffix]) {
        ++suffix;
    }
    return {prefix, suffix};
}

} // namespace

struct Listing::Run {
    struct Block {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t used = 0;
    };
    std::vector<Block> blocks;
    std::size_t block = 0;  // where the next entry starts
    std::size_t offset = 0; //
    std::size_t left = 0;   // entries not decoded yet
    unsigned bits = RAW_BITS;
    std::array<unsigned char, 256> symbols{}; // the byte of each code, when packed
    // The current entry, decoded over the one before it.
    std::string name;
    std::uint8_t flags = 0;

    void advance() {
        if (offset == blocks[block].used) {
            blocks[block].bytes.reset();
            ++block;
            offset = 0;
        }
        const unsigned char* const start = blocks[block].bytes.get() + offset;
        const unsigned char* in = start;
        const unsigned char head = *in++;
        flags = head & KIND_BITS;
        std::size_t middle = head >> 2;
        if (middle == SHORT_MIDDLE) {
            middle += get_varint(in);
        }
        const std::size_t prefix = get_varint(in);
        const std::size_t suffix = get_varint(in);
        const std::size_t old = name.size();
        const std::size_t length = prefix + middle + suffix;
        if (length > old) {
            name.resize(length);
        }
        // The shared back moves to its new place before the middle can overwrite it.
        std::memmove(name.data() + prefix + middle, name.data() + old - suffix, suffix);
        char* out = name.data() + prefix;
        if (bits == RAW_BITS) {
            std::memcpy(out, in, middle);
            in += middle;
        } else {
            const unsigned mask = (1u << bits) - 1;
            unsigned pending = 0; // bits read and not used yet, lowest first
            unsigned count = 0;
            for (std::size_t i = 0; i < middle; ++i) {
                if (count < bits) {
                    pending |= static_cast<unsigned>(*in++) << count;
                    count += 8;
                }
                out[i] = static_cast<char>(symbols[pending & mask]);
                pending >>= bits;
                count -= bits;
            }
        }
        name.resize(length);
        offset += static_cast<std::size_t>(in - start);
        --left;
    }

    void release() {
        blocks = std::vector<Block>();
        name = std::string();
    }
};

Listing::Listing() = default;
Listing::Listing(std::size_t chunk_entries, std::size_t chunk_bytes)
    : chunk_entries_(std::max<std::size_t>(chunk_entries, 1)), chunk_bytes_(chunk_bytes) {}
Listing::Listing(Listing&&) noexcept = default;
Listing& Listing::operator=(Listing&&) noexcept = default;
Listing::~Listing() = default;

void Listing::add(std::string_view name, EntryKind kind) {
    if (slots_.size() >= chunk_entries_ ||
        (!slots_.empty() && names_.size() + name.size() > chunk_bytes_)) {
        seal_chunk();
    }
    make_room(names_, name.size(), FIRST_NAMES, chunk_bytes_);
    make_room(slots_, 1, FIRST_SLOTS, chunk_entries_);
    slots_.push_back(Slot{static_cast<std::uint32_t>(names_.size()),
                          static_cast<std::uint16_t>(name.size()),
                          static_cast<std::uint8_t>(kind)});
    names_.insert(names_.end(), name.begin(), name.end());
    ++left_;
}

// Sorts the chunk and codes it as a new run: once to find the alphabet of the bytes not shared,
// once to write them.
void Listing::seal_chunk() {
    if (slots_.empty()) {
        return;
    }
    const auto name_of = [names = names_.data()](const Slot& slot) {
        return std::string_view(names + slot.offset, slot.length);
    };
    std::sort(slots_.begin(), slots_.end(),
              [&](const Slot& a, const Slot& b) { return name_of(a) < name_of(b); });
    Run run;
    run.left = slots_.size();

    std::array<bool, 256> used{};
    std::string_view previous;
    for (const Slot& slot : slots_) {
        const std::string_view name = name_of(slot);
        const auto [prefix, suffix] = shared(previous, name);
        for (std::size_t i = prefix; i < name.size() - suffix; ++i) {
            used[static_cast<unsigned char>(name[i])] = true;
        }
        previous = name;
    }
    std::array<unsigned char, 256> code{};
    unsigned symbols = 0;
    for (unsigned byte = 0; byte < used.size(); ++byte) {
        if (used[byte]) {
            code[byte] = static_cast<unsigned char>(symbols);
            run.symbols[symbols++] = static_cast<unsigned char>(byte);
        }
    }
    run.bits = symbols <= 1 ? 0 : static_cast<unsigned>(std::bit_width(symbols - 1));

    // What the rest of the run can take at most, so that a run of few entries gets a small
    // block.
    std::size_t rest = names_.size() + ENTRY_HEAD * slots_.size();
    unsigned char* out = nullptr;
    unsigned char* end = nullptr;
    previous = {};
    for (const Slot& slot : slots_) {
        const std::string_view name = name_of(slot);
        const auto [prefix, suffix] = shared(previous, name);
        const std::size_t middle = name.size() - prefix - suffix;
        if (static_cast<std::size_t>(end - out) < ENTRY_HEAD + middle) {
            if (!run.blocks.empty()) {
                run.blocks.back().used =
                    static_cast<std::size_t>(out - run.blocks.back().bytes.get());
            }
            const std::size_t size = std::max(ENTRY_HEAD + middle, std::min(rest, RUN_BLOCK));
            run.blocks.push_back({std::make_unique_for_overwrite<unsigned char[]>(size), 0});
            out = run.blocks.back().bytes.get();
            end = out + size;
        }
        *out++ = static_cast<unsigned char>(slot.flags | std::min(middle, SHORT_MIDDLE) << 2);
        if (middle >= SHORT_MIDDLE) {
            put_varint(out, middle - SHORT_MIDDLE);
        }
        put_varint(out, prefix);
        put_varint(out, suffix);
        const char* in = name.data() + prefix;
        if (run.bits == RAW_BITS) {
            std::memcpy(out, in, middle);
            out += middle;
        } else {
            unsigned pending = 0;
            unsigned count = 0;
            for (std::size_t i = 0; i < middle; ++i) {
                pending |= static_cast<unsigned>(code[static_cast<unsigned char>(in[i])]) << count;
                count += run.bits;
                if (count >= 8) {
                    *out++ = static_cast<unsigned char>(pending);
                    pending >>= 8;
                    count -= 8;
                }
            }
            if (count > 0) {
                *out++ = static_cast<unsigned char>(pending);
            }
        }
        rest -= name.size() + ENTRY_HEAD;
        previous = name;
    }
    run.blocks.back().used = static_cast<std::size_t>(out - run.blocks.back().bytes.get());
    runs_.push_back(std::move(run));
    slots_.clear();
    names_.clear();
}

// The runs' current entries in ascending order of names (a folder names each entry once, so
// the run's place only orders what should not happen).
bool Listing::before(std::uint32_t a, std::uint32_t b) const {
    const int order = runs_[a].name.compare(runs_[b].name);
    return order < 0 || (order == 0 && a < b);
}

// Moves the heap's top down to where its new current entry belongs.
void Listing::sift_down() {
    const std::size_t count = heap_.size();
    std::size_t at = 0;
    while (true) {
        std::size_t least = at;
        for (std::size_t child = 2 * at + 1; child <= 2 * at + 2 && child < count; ++child) {
            if (before(heap_[child], heap_[least])) {
                least = child;
            }
        }
        if (least == at) {
            return;
        }
        std::swap(heap_[at], heap_[least]);
        at = least;
    }
}

void Listing::finish() {
    seal_chunk();
    names_ = {};
    slots_ = {};
    heap_.clear();
    heap_.reserve(runs_.size());
    for (std::uint32_t i = 0; i < runs_.size(); ++i) {
        runs_[i].advance();
        heap_.push_back(i);
    }
    std::make_heap(heap_.begin(), heap_.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return before(b, a); });
    taken_ = false;
}

DirEntry Listing::take() {
    if (taken_) {
        Run& run = runs_[heap_.front()];
        if (run.left > 0) {
            run.advance();
        } else {
            run.release();
            heap_.front() = heap_.back();
            heap_.pop_back();
        }
        sift_down();
    }
    const Run& run = runs_[heap_.front()];
    taken_ = true;
    --left_;
    return DirEntry{run.name, static_cast<EntryKind>(run.flags & KIND_BITS)};
}

namespace {

// The kind an entry's own metadata says.
EntryKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) {
        return EntryKind::Regular;
    }
    if (S_ISDIR(mode)) {
        return EntryKind::Folder;
    }
    return S_ISLNK(mode) ? EntryKind::Link : EntryKind::Other;
}

EntryKind kind_of(int fd, const char* name, unsigned char type) {
    switch (type) {
    case DT_REG:
        return EntryKind::Regular;
    case DT_DIR:
        return EntryKind::Folder;
    case DT_LNK:
        return EntryKind::Link;
    case DT_UNKNOWN: {
        struct stat own {};
        return ::fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0 ? kind_of(own.st_mode)
                                                                   : EntryKind::Other;
    }
    default:
        return EntryKind::Other; // a FIFO, a socket, a device: never a candidate
    }
}

bool kept(Keep keep, EntryKind kind, unsigned char type, std::string_view name) {
    switch (keep) {
    case Keep::Everything:
        return true;
    case Keep::Candidates:
    case Keep::CandidatesAndFolders:
        break;
    }
    switch (kind) {
    case EntryKind::Regular:
        return has_container_extension(name);
    case EntryKind::Folder:
        return keep == Keep::CandidatesAndFolders;
    case EntryKind::Link:
        return true;
    case EntryKind::Other:
        break;
    }
    // Untyped because its own look failed: the walk looks again and says why it cannot.
    return type == DT_UNKNOWN;
}

// getdents64 with a buffer of this size lists a folder of a million entries in about 600 calls;
// the buffer stays with the thread, since a walk lists one folder after another.
constexpr std::size_t LISTING_BUFFER = std::size_t{256} << 10;

} // namespace

std::expected<Listing, std::error_code> list_open_folder(int fd, Keep keep) {
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer) {
        buffer = std::make_unique_for_overwrite<char[]>(LISTING_BUFFER);
    }
    Listing listing;
    while (true) {
        const ssize_t got = ::getdents64(fd, buffer.get(), LISTING_BUFFER);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_error());
        }
        if (got == 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
            at += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            const EntryKind kind = kind_of(fd, entry->d_name, entry->d_type);
            if (kept(keep, kind, entry->d_type, name)) {
                listing.add(name, kind);
            }
        }
    }
    listing.finish();
    return listing;
}

std::expected<Listing, std::error_code> list_folder(const std::string& path) {
    int fd;
    DescriptorWait wait;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && (errno == EINTR || wait.again(errno)));
    if (fd < 0) {
        return std::unexpected(last_error());
    }
    auto folder = std::make_shared<const qbox::File>(fd);
    auto listing = list_open_folder(fd, Keep::Everything);
    if (listing) {
        listing->folder = std::move(folder);
    }
    return listing;
}

} // namespace query

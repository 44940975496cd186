// What a watching run remembers of each entry its walk took: enough to say, when one entry is
// read again, what changes in the rows and the notices, without keeping the rows themselves.
#pragma once

#include "query/evaluate.hpp"
#include "query/keys.hpp"
#include "query/live.hpp"
#include "query/value.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace query::reading {
struct Outcome;
}

namespace query::detail {

struct WalkLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return walk_order_less(a, b);
    }
};

// The part of an entry's outcome that a new run would show: its skip, what its condition
// counted, and whether it gave a row (and which, as a fingerprint of its cells).
struct EntryRecord {
    std::optional<std::string> skip;
    MismatchTally tally;
    bool row = false;
    std::uint64_t fingerprint = 0;
    // The key paths of its Tabulet, when it was read and the run collects them.
    std::optional<KeyTrace> keys;
};

// The bytes a record's key trace holds.
inline std::size_t trace_bytes(const EntryRecord& record) {
    return record.keys
               ? record.keys->steps.size() * sizeof(KeyTrace::Step) + record.keys->keys.size()
               : 0;
}

// The same row always gives the same fingerprint; rows that differ almost never do.
std::uint64_t row_fingerprint(const Row& row);

// Every entry that gave something (or whose key paths are kept), by relative path (the file
// system's bytes) in walk order.
class LiveRecorder {
  public:
    using Entries = std::map<std::string, EntryRecord, WalkLess>;
    // The most that the key traces may hold in all (a Tabulet's takes about a kilobyte): past
    // it they are dropped, and the key paths stop following the folder (keys_kept()).
    static constexpr std::size_t TRACE_BUDGET = std::size_t{64} << 20;

    // An outcome as the run takes it, before its row is moved out (reading::take).
    void add(const reading::Outcome& outcome);
    void add(std::string path, EntryRecord record);
    // Drops the entry at `path` and every entry under it as a folder; the rows dropped are
    // added to `rows_dropped` when given.
    template <typename Out> void erase_under(const std::string& path, Out&& rows_dropped);

    Entries& entries() { return entries_; }
    const Entries& entries() const { return entries_; }
    std::size_t rows() const { return rows_; }
    // Counts the rows (and the traces' bytes) again, after entries were changed in place.
    void recount();
    // False once the traces outgrew TRACE_BUDGET and were dropped.
    bool keys_kept() const { return keys_kept_; }

  private:
    void drop_traces();

    Entries entries_;
    std::size_t rows_ = 0;
    std::size_t trace_bytes_ = 0; // what the traces kept hold, counted as they come
    bool keys_kept_ = true;
};

// Whether `path` lies inside the folder `folder` ("" is the scanned folder itself).
inline bool is_under(std::string_view path, std::string_view folder) {
    if (folder.empty()) {
        return true;
    }
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

template <typename Out>
void LiveRecorder::erase_under(const std::string& path, Out&& rows_dropped) {
    // The entries under a folder come right after it in walk order, as one stretch.
    auto it = entries_.lower_bound(path);
    while (it != entries_.end() && (it->first == path || is_under(it->first, path))) {
        if (it->second.row) {
            --rows_;
            rows_dropped(it->first);
        }
        trace_bytes_ -= std::min(trace_bytes_, trace_bytes(it->second));
        it = entries_.erase(it);
    }
}

} // namespace query::detail

// What a watching run remembers of each entry: its notices, its tally and a fingerprint of its
// row.
#include "live_record.hpp"

#include "reading.hpp"

#include <bit>
#include <functional>

namespace query::detail {

namespace {

// FNV-1a over the bytes, with each part's size mixed in, so that "ab","c" and "a","bc" differ.
struct Hasher {
    std::uint64_t value = 0xcbf29ce484222325ULL;

    void bytes(std::string_view text) {
        number(text.size());
        // The cast keeps bytes from 0x80 up from being sign-extended, which would flip the upper
        // bits of the hash where char is signed.
        for (const char c : text) {
            value = (value ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        }
    }
    // Mixes in eight bytes, lowest first, whatever the machine's byte order: 258 goes in as 2, 1
    // and six zeros.
    void number(std::uint64_t n) {
        for (int i = 0; i < 8; ++i) {
            value = (value ^ ((n >> (8 * i)) & 0xFF)) * 0x100000001b3ULL;
        }
    }

    void cell_value(const CellValue& cell) {
        // The type goes in first, so that the integer 1 and the boolean true, which both mix in
        // the number 1, still differ.
        number(cell.data.index());
        std::visit(
            [this](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    bytes(v);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    number(static_cast<std::uint64_t>(v));
                } else if constexpr (std::is_same_v<T, double>) {
                    // Taken by bit pattern, so 0.0 and -0.0 count as different although they
                    // compare equal.
                    number(std::bit_cast<std::uint64_t>(v));
                } else if constexpr (std::is_same_v<T, bool>) {
                    number(v ? 1 : 0);
                } else if constexpr (std::is_same_v<T, tomldoc::DateTime>) {
                    bytes(render_value(CellValue(v)));
                } else if constexpr (std::is_same_v<T, CellArray>) {
                    // The size before the elements keeps nested arrays apart, such as [[1], 2] and
                    // [[1, 2]].
                    number(v.size());
                    v.for_each([this](const CellValue& element) { cell_value(element); });
                } else if constexpr (std::is_same_v<T, CellTable>) {
                    number(v.size());
                    for (const TableEntry& entry : v) {
                        bytes(entry.key);
                        cell_value(entry.value);
                    }
                }
            },
            cell.data);
    }
};

} // namespace

// Covers the path, the cell names and the values in their order. The worker sends no change for a
// row whose fingerprint is the one it last sent, so anything shown from a row but left out here
// would not be refreshed.
std::uint64_t row_fingerprint(const Row& row) {
    Hasher hasher;
    hasher.bytes(row.path);
    hasher.number(row.cells.size());
    for (const Cell& cell : row.cells) {
        hasher.bytes(cell.name);
        hasher.cell_value(cell.value);
    }
    return hasher.value;
}

void LiveRecorder::add(const reading::Outcome& outcome) {
    EntryRecord record;
    std::string path;
    // A skip wins over a row. An outcome with neither can still matter for its tally or its key
    // trace.
    if (outcome.skip) {
        record.skip = *outcome.skip;
        path = outcome.relative;
    } else if (outcome.row) {
        record.row = true;
        record.fingerprint = row_fingerprint(*outcome.row);
        path = outcome.row->file.native();
    } else {
        path = outcome.relative;
    }
    record.tally = outcome.tally;
    if (outcome.traced && keys_kept_) {
        record.keys = outcome.keys;
        // Tested before this trace is counted: reaching the budget exactly is allowed, one byte
        // more drops every trace, this one included, and later outcomes keep none.
        if (trace_bytes_ + trace_bytes(record) > TRACE_BUDGET) {
            drop_traces();
            record.keys.reset();
        }
    }
    // An older record at the same path would stay here; the worker erases the path before reading
    // it again.
    if (!record.skip && !record.row && record.tally.empty() && !record.keys) {
        return; // gives nothing a new run would show
    }
    add(std::move(path), std::move(record));
}

void LiveRecorder::add(std::string path, EntryRecord record) {
    // Both are read before the record is moved into the map.
    const bool row = record.row;
    const std::size_t bytes = trace_bytes(record);
    auto [it, inserted] = entries_.insert_or_assign(std::move(path), std::move(record));
    (void)it;
    if (inserted) {
        rows_ += row ? 1 : 0;
        trace_bytes_ += bytes;
    } else {
        // The replaced record is already overwritten, so what it added to the totals can't be
        // subtracted and everything is counted again.
        recount();
    }
}

// The flag is not set back in this recorder; a full new walk starts with a fresh one.
void LiveRecorder::drop_traces() {
    keys_kept_ = false;
    trace_bytes_ = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Cleared before the test, so entries that were kept only for their key paths go as well.
        // No entry with a row is erased, so rows_ stays right.
        it->second.keys.reset();
        const EntryRecord& record = it->second;
        it = !record.skip && !record.row && record.tally.empty() ? entries_.erase(it)
                                                                 : std::next(it);
    }
}

// Needed after records are erased or changed through entries(), which bypasses both totals, as
// when the worker cuts the entries past its bound.
void LiveRecorder::recount() {
    rows_ = 0;
    trace_bytes_ = 0;
    for (const auto& [path, record] : entries_) {
        rows_ += record.row ? 1 : 0;
        trace_bytes_ += trace_bytes(record);
    }
}

} // namespace query::detail

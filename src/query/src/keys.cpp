// Collecting the key paths of the Tabulets a scan reads.
#include "query/keys.hpp"

#include "query/scan.hpp"

#include "boxql/query.hpp"

#include <algorithm>
#include <functional>
#include <numeric>

namespace query {

// Turns the tables of many Tabulets into one tree of distinct key paths, with a count per value
// class at each path. `KeyCollector::add` walks a document through `add_entries`, which asks
// `node` for the number of each key under its parent and raises that node's count. Node numbers
// double as indexes, so `catalog` can rebuild the full paths from the parent links. `scan_keys`
// drives the same collector over a folder by way of `next_row`.
std::uint64_t KeyPath::tabulets() const {
    return std::accumulate(kinds.begin(), kinds.end(), std::uint64_t{0});
}

std::vector<std::pair<TypeClass, std::uint64_t>> kinds_by_count(const KeyPath& path) {
    std::vector<std::pair<TypeClass, std::uint64_t>> kinds;
    for (std::size_t code = 0; code < TYPE_CLASS_COUNT; ++code) {
        if (path.kinds[code] != 0) {
            kinds.emplace_back(static_cast<TypeClass>(code), path.kinds[code]);
        }
    }
    // Stable, so classes with equal counts stay in code order: counts 2, 0, 5, 2 for codes 0 to 3
    // come out as codes 2, 0, 3.
    std::stable_sort(kinds.begin(), kinds.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return kinds;
}

// Mixing in the parent spreads out the same key name under different tables, which would otherwise
// share one hash.
std::size_t KeyCollector::PlaceHash::operator()(const Place& place) const {
    return std::hash<std::string_view>{}(place.key) ^
           (std::size_t{place.parent} * 0x9E3779B97F4A7C15ull);
}

// Finds or makes the node for `key` under `parent`. Known paths are looked up first, so they go on
// being counted once the bound is reached; `ROOT` as the result means the key was refused.
std::uint32_t KeyCollector::node(std::uint32_t parent, std::string_view key) {
    if (auto found = places_.find(Place{parent, key}); found != places_.end()) {
        return found->second;
    }
    if (nodes_.size() >= bound_ || key.size() > MAX_KEY_BYTES) {
        complete_ = false;
        return ROOT;
    }
    auto number = static_cast<std::uint32_t>(nodes_.size());
    const Node& made = nodes_.emplace_back(Node{parent, std::string(key), {}});
    // The map's key must view the node's own copy of the name, since the caller's text may go away
    // with its document.
    places_.emplace(Place{parent, made.key}, number);
    return number;
}

void KeyCollector::add_entries(const std::vector<tomldoc::Entry>& entries, std::uint32_t parent,
                               std::size_t depth) {
    // Top-level keys have depth 1. A table at depth `MAX_KEY_DEPTH` is still counted itself, but
    // its entries are not, and even an empty one marks the catalog incomplete.
    if (depth > MAX_KEY_DEPTH) {
        complete_ = false;
        return;
    }
    for (const tomldoc::Entry& entry : entries) {
        const tomldoc::Item& item = entry.item;
        if (item.is_none()) {
            continue;
        }
        // The class of the item, and the entries of a table to go into.
        TypeClass kind = TypeClass::Table;
        const std::vector<tomldoc::Entry>* inner = nullptr;
        if (const tomldoc::Value* value = item.as_value()) {
            const tomldoc::ValueData& data = value->data;
            if (std::holds_alternative<std::string>(data)) {
                kind = TypeClass::String;
            } else if (std::holds_alternative<std::int64_t>(data)) {
                kind = TypeClass::Integer;
            } else if (std::holds_alternative<double>(data)) {
                kind = TypeClass::Float;
            } else if (std::holds_alternative<bool>(data)) {
                kind = TypeClass::Boolean;
            } else if (const auto* date_time = std::get_if<tomldoc::DateTime>(&data)) {
                kind = date_time_class(*date_time);
            } else if (std::holds_alternative<tomldoc::Array>(data)) {
                kind = TypeClass::Array;
            } else {
                inner = &std::get<tomldoc::InlineTable>(data).entries;
            }
        } else if (const tomldoc::Table* table = item.as_table()) {
            inner = &table->entries;
        } else {
            kind = TypeClass::Array; // an array of tables
        }
        std::uint32_t number = node(parent, entry.key.text.view());
        // A refused key drops its whole subtree, while its siblings are still tried.
        if (number == ROOT) {
            continue;
        }
        ++nodes_[number].kinds[static_cast<std::size_t>(kind)];
        if (inner != nullptr) {
            add_entries(*inner, number, depth + 1);
        }
    }
}

void KeyCollector::add(const tomldoc::Table& root) {
    ++tabulets_;
    add_entries(root.entries, ROOT, 1);
}

KeyCatalog KeyCollector::catalog() const {
    KeyCatalog catalog;
    catalog.tabulets = tabulets_;
    catalog.complete = complete_;
    catalog.paths.reserve(nodes_.size());
    // Parents are made before their children, so a parent's keys are ready when a child needs
    // them.
    for (const Node& node : nodes_) {
        KeyPath path;
        if (node.parent != ROOT) {
            // Valid only while `paths` is in node order, hence the sorting at the end.
            path.keys = catalog.paths[node.parent].keys;
        }
        path.keys.push_back(node.key);
        path.kinds = node.kinds;
        catalog.paths.push_back(std::move(path));
    }
    for (KeyPath& path : catalog.paths) {
        for (std::size_t i = 0; i < path.keys.size(); ++i) {
            if (i > 0) {
                path.text += '.';
            }
            boxql::append_key_text(path.text, path.keys[i]);
        }
    }
    // Compares key by key, so a table comes right before its descendants: {a}, {a, b}, {a-b}.
    // Names joined with dots would put a-b second, because '-' sorts before '.'.
    std::sort(catalog.paths.begin(), catalog.paths.end(),
              [](const KeyPath& a, const KeyPath& b) { return a.keys < b.keys; });
    return catalog;
}

std::expected<KeyScan, ScanStartError> scan_keys(std::string folder, bool recursive) {
    // A condition that no container meets: `next_row` then reads every Tabulet, feeding the
    // run's key collector, and returns nothing only at the end of the walk. `exists @path` is
    // true everywhere and compares nothing, so nothing is tallied either.
    boxql::Query query;
    query.source = std::move(folder);
    query.recursive = recursive;
    query.columns = std::vector<boxql::Column>{boxql::Column{boxql::AtPath{}, std::nullopt}};
    query.condition =
        boxql::Condition{boxql::Not{boxql::Condition{boxql::Exists{boxql::AtPath{}}}}};
    auto state = make_scan_state(std::move(query));
    if (!state) {
        return std::unexpected(state.error());
    }
    // The work happens inside the call: with no match to return, `next_row` goes on from file to
    // file.
    while (next_row(*state)) {
    }
    return KeyScan{state->keys.catalog(), std::move(state->skips)};
}

} // namespace query

// Collecting the key paths of the Tabulets a scan reads.
#include "query/keys.hpp"

#include "query/scan.hpp"

#include "boxql/query.hpp"

#include <algorithm>
#include <functional>
#include <numeric>

namespace query {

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
    std::stable_sort(kinds.begin(), kinds.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return kinds;
}

std::size_t KeyCollector::PlaceHash::operator()(const Place& place) const {
    return std::hash<std::string_view>{}(place.key) ^
           (std::size_t{place.parent} * 0x9E3779B97F4A7C15ull);
}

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
    places_.emplace(Place{parent, made.key}, number);
    return number;
}

namespace {

// The class of an item, and the entries of the table it is (a table, an inline table), if so.
TypeClass item_kind(const tomldoc::Item& item, const std::vector<tomldoc::Entry>*& inner) {
    inner = nullptr;
    if (const tomldoc::Value* value = item.as_value()) {
        const tomldoc::ValueData& data = value->data;
        if (std::holds_alternative<std::string>(data)) {
            return TypeClass::String;
        }
        if (std::holds_alternative<std::int64_t>(data)) {
            return TypeClass::Integer;
        }
        if (std::holds_alternative<double>(data)) {
            return TypeClass::Float;
        }
        if (std::holds_alternative<bool>(data)) {
            return TypeClass::Boolean;
        }
        if (const auto* date_time = std::get_if<tomldoc::DateTime>(&data)) {
            return date_time_class(*date_time);
        }
        if (std::holds_alternative<tomldoc::Array>(data)) {
            return TypeClass::Array;
        }
        inner = &std::get<tomldoc::InlineTable>(data).entries;
        return TypeClass::Table;
    }
    if (const tomldoc::Table* table = item.as_table()) {
        inner = &table->entries;
        return TypeClass::Table;
    }
    return TypeClass::Array; // an array of tables
}

void trace_entries(KeyTrace& trace, const std::vector<tomldoc::Entry>& entries,
                   std::uint32_t parent, std::size_t depth) {
    if (depth > MAX_KEY_DEPTH) {
        trace.steps.push_back(KeyTrace::Step{parent, static_cast<std::uint32_t>(trace.keys.size()),
                                             TypeClass::Table, true});
        return;
    }
    for (const tomldoc::Entry& entry : entries) {
        if (entry.item.is_none()) {
            continue;
        }
        const std::vector<tomldoc::Entry>* inner = nullptr;
        TypeClass kind = item_kind(entry.item, inner);
        trace.keys += entry.key.text.view();
        auto number = static_cast<std::uint32_t>(trace.steps.size());
        trace.steps.push_back(
            KeyTrace::Step{parent, static_cast<std::uint32_t>(trace.keys.size()), kind});
        if (inner != nullptr) {
            trace_entries(trace, *inner, number, depth + 1);
        }
    }
}

} // namespace

KeyTrace trace_keys(const tomldoc::Table& root) {
    KeyTrace trace;
    trace_keys(root, trace);
    return trace;
}

void trace_keys(const tomldoc::Table& root, KeyTrace& trace) {
    trace.steps.clear();
    trace.keys.clear();
    // Room for a usual Tabulet at once, instead of growing step by step.
    trace.steps.reserve(32);
    trace.keys.reserve(256);
    trace_entries(trace, root.entries, KeyTrace::ROOT, 1);
}

void shed_room(KeyTrace& trace) {
    constexpr std::size_t KEPT_STEPS = 4096;
    if (trace.steps.capacity() > KEPT_STEPS) {
        trace = {};
    }
}

void KeyCollector::add(const tomldoc::Table& root) {
    trace_keys(root, trace_);
    add(trace_);
    shed_room(trace_);
}

// As a walk of the document would: a key that finds no room leaves out everything below it.
void KeyCollector::add(const KeyTrace& trace) {
    ++tabulets_;
    constexpr std::uint32_t LEFT_OUT = UINT32_MAX - 1;
    std::vector<std::uint32_t>& node_of = node_of_;
    node_of.assign(trace.steps.size(), LEFT_OUT);
    if (last_.size() < trace.steps.size()) {
        last_.resize(trace.steps.size(), LEFT_OUT);
    }
    std::uint32_t key_start = 0;
    for (std::size_t i = 0; i < trace.steps.size(); ++i) {
        const KeyTrace::Step& step = trace.steps[i];
        const std::uint32_t parent = step.parent == KeyTrace::ROOT ? ROOT : node_of[step.parent];
        std::string_view key(trace.keys.data() + key_start, step.key_end - key_start);
        key_start = step.key_end;
        if (parent == LEFT_OUT) {
            node_of[i] = LEFT_OUT;
            continue;
        }
        if (step.too_deep) {
            complete_ = false;
            node_of[i] = LEFT_OUT;
            continue;
        }
        // Tabulets of one folder mostly hold the same keys in the same order: the node that the
        // last Tabulet had at this step is tried before the hash lookup.
        std::uint32_t number = last_[i];
        if (number >= nodes_.size() || nodes_[number].parent != parent ||
            nodes_[number].key != key) {
            number = node(parent, key);
        }
        if (number == ROOT) {
            node_of[i] = LEFT_OUT;
            continue;
        }
        node_of[i] = number;
        last_[i] = number;
        ++nodes_[number].kinds[static_cast<std::size_t>(step.kind)];
    }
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
    std::sort(catalog.paths.begin(), catalog.paths.end(),
              [](const KeyPath& a, const KeyPath& b) { return a.keys < b.keys; });
    return catalog;
}

std::expected<KeyScan, ScanStartError> scan_keys(std::string folder, bool recursive,
                                                 unsigned readers, WalkRules rules) {
    // A condition that no container meets: the scan then reads every Tabulet, feeding the
    // run's key collector, and returns nothing only at the end of the walk. `exists @path` is
    // true everywhere and compares nothing, so nothing is tallied either.
    boxql::Query query;
    query.source = std::move(folder);
    query.recursive = recursive;
    query.columns = std::vector<boxql::Column>{boxql::Column{boxql::AtPath{}, std::nullopt}};
    query.condition =
        boxql::Condition{boxql::Not{boxql::Condition{boxql::Exists{boxql::AtPath{}}}}};
    auto state = make_scan_state(std::move(query), std::move(rules));
    if (!state) {
        return std::unexpected(state.error());
    }
    RowSource source(*state, readers);
    while (source.next()) {
    }
    return KeyScan{state->keys.catalog(), std::move(state->skips)};
}

} // namespace query

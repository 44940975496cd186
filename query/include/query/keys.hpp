// The key paths a scan met: every key path of every Tabulet read, written as `path_text` writes
// it, with the kinds of value found there and in how many Tabulets. The window offers them while
// a query is typed; `boxql --keys` prints them.
//
// A path names tables and their keys only: arrays (arrays of tables included) are counted as one
// value of kind "array" and not entered, so no path holds an index, and a path occurs at most once
// in one Tabulet. Collection is bounded: the first KEY_PATH_BOUND distinct paths met are kept and
// counted to the end; paths met later, keys longer than MAX_KEY_BYTES and tables nested deeper than
// MAX_KEY_DEPTH are left out, and the catalogue says that something was.
#pragma once

#include "query/value.hpp"

#include "tomldoc/document.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace query {

inline constexpr std::size_t KEY_PATH_BOUND = 2000;
inline constexpr std::size_t MAX_KEY_BYTES = 256;
inline constexpr std::size_t MAX_KEY_DEPTH = 32;
inline constexpr std::size_t TYPE_CLASS_COUNT = 10;

struct KeyPath {
    std::vector<std::string> keys; // from the root: {"content", "pages"}
    std::string text;              // `path_text` of the keys: content.pages
    // How many Tabulets held a value of each class here, indexed by the TypeClass code.
    std::array<std::uint64_t, TYPE_CLASS_COUNT> kinds{};

    // The Tabulets that had this path (each holds it once, with one kind).
    std::uint64_t tabulets() const;
};

// The kinds met at a path with their counts, the most frequent first (equal counts in the order
// of the class codes); kinds never met are left out.
std::vector<std::pair<TypeClass, std::uint64_t>> kinds_by_count(const KeyPath& path);

struct KeyCatalog {
    std::vector<KeyPath> paths; // parents before children, siblings in byte order of their keys
    std::uint64_t tabulets = 0; // Tabulets looked at
    bool complete = true;       // false when the bounds left some path out
};

// The key paths of one Tabulet in the order KeyCollector::add visits them, taken on whichever
// thread read the Tabulet, so that a run's collector can be fed in walk order later without
// keeping the document. Each step names its parent step and its key (in `keys`), or marks a table
// nested past MAX_KEY_DEPTH.
struct KeyTrace {
    static constexpr std::uint32_t ROOT = UINT32_MAX;
    struct Step {
        std::uint32_t parent;  // a step before this one, or ROOT
        std::uint32_t key_end; // the key is keys[previous step's key_end, key_end)
        TypeClass kind;        // of the value found
        bool too_deep = false; // not a key: a table below `parent` that is nested too deep
    };
    std::vector<Step> steps;
    std::string keys;
};

KeyTrace trace_keys(const tomldoc::Table& root);
// The same into `trace`, whose room is kept: a trace reused from one Tabulet to the next
// allocates nothing once it has grown to the usual size.
void trace_keys(const tomldoc::Table& root, KeyTrace& trace);
// Gives back the room of a trace kept for reuse once it has grown past a usual Tabulet's, so
// that one Tabulet of very many keys leaves no lasting room behind.
void shed_room(KeyTrace& trace);

class KeyCollector {
  public:
    explicit KeyCollector(std::size_t bound = KEY_PATH_BOUND) : bound_(bound) {}

    // Counts the key paths of one Tabulet. Cheap: one hash lookup per key, nothing copied for a
    // path already known.
    void add(const tomldoc::Table& root);
    void add(const tomldoc::Document& tabulet) { add(tabulet.root); }
    // The same for a Tabulet traced earlier.
    void add(const KeyTrace& trace);

    KeyCatalog catalog() const;

  private:
    struct Node {
        std::uint32_t parent;
        std::string key;
        std::array<std::uint64_t, TYPE_CLASS_COUNT> kinds{};
    };
    // A child's place: its parent's node number (ROOT for the root table) and its key.
    struct Place {
        std::uint32_t parent;
        std::string_view key;
        friend bool operator==(const Place&, const Place&) = default;
    };
    struct PlaceHash {
        std::size_t operator()(const Place& place) const;
    };

    static constexpr std::uint32_t ROOT = UINT32_MAX;

    // The node for `key` under `parent`, made when there is room; ROOT when there is none.
    std::uint32_t node(std::uint32_t parent, std::string_view key);

    std::size_t bound_;
    // A deque, so that a node's key never moves: the places borrow it.
    std::deque<Node> nodes_;
    std::unordered_map<Place, std::uint32_t, PlaceHash> places_;
    std::uint64_t tabulets_ = 0;
    bool complete_ = true;
    // Kept from one `add` to the next, so that adding allocates nothing: the node of each step
    // of the Tabulet being added, and of the one before.
    std::vector<std::uint32_t> node_of_;
    std::vector<std::uint32_t> last_;
    KeyTrace trace_;
};

} // namespace query

// The query tree of boxql and the parser that builds it from query text.
//
// A Query says which columns to show, which folder to scan, which condition a Tabulet must meet
// and how many rows to return at most. Every type here is a plain value: copying a Query copies
// its whole condition tree, so a worker thread can own its own copy.
#pragma once

#include "boxql/lexer.hpp"

#include "tomldoc/datetime.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace boxql {

// A table key, compared byte for byte.
struct Key {
    std::string name;
    friend bool operator==(const Key&, const Key&) = default;
};

// A zero-based array position (at most 9223372036854775807).
struct Index {
    std::uint64_t position = 0;
    friend bool operator==(const Index&, const Index&) = default;
};

using Segment = std::variant<Key, Index>;

// The built-in column `@path`: the container's own path.
struct AtPath {
    friend bool operator==(const AtPath&, const AtPath&) = default;
};

// Either `@path` or a non-empty list of segments, such as content.file or tags[1].
using ColumnPath = std::variant<AtPath, std::vector<Segment>>;

struct Column {
    ColumnPath path;
    std::optional<std::string> alias; // the name after `as`
    friend bool operator==(const Column&, const Column&) = default;
};

enum class CompareOp : std::uint8_t { Eq, Ne, Lt, Gt, Le, Ge };

using Literal = std::variant<std::string, std::int64_t, double, bool, tomldoc::DateTime>;

// An owning pointer with value semantics: copies copy the pointee, == compares pointees. Lets
// the recursive Condition be copied and compared like any other value. Never null except after
// being moved from.
template <class T> class Box {
  public:
    Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) {
            ptr_ = std::make_unique<T>(*other.ptr_);
        }
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }

    friend bool operator==(const Box& a, const Box& b) { return *a.ptr_ == *b.ptr_; }

  private:
    std::unique_ptr<T> ptr_;
};

struct Condition;

struct Or {
    Box<Condition> left;
    Box<Condition> right;
    friend bool operator==(const Or&, const Or&) = default;
};

struct And {
    Box<Condition> left;
    Box<Condition> right;
    friend bool operator==(const And&, const And&) = default;
};

struct Not {
    Box<Condition> inner;
    friend bool operator==(const Not&, const Not&) = default;
};

struct Compare {
    ColumnPath path;
    CompareOp op = CompareOp::Eq;
    Literal value;
    friend bool operator==(const Compare&, const Compare&) = default;
};

struct Exists {
    ColumnPath path;
    friend bool operator==(const Exists&, const Exists&) = default;
};

struct Contains {
    ColumnPath path;
    Literal value;
    friend bool operator==(const Contains&, const Contains&) = default;
};

struct In {
    ColumnPath path;
    std::vector<Literal> values; // never empty, in written order
    friend bool operator==(const In&, const In&) = default;
};

struct Like {
    ColumnPath path;
    std::string pattern;
    bool case_insensitive = false; // `ilike`
    friend bool operator==(const Like&, const Like&) = default;
};

// The evaluator dispatches on this variant; the order of the alternatives is fixed.
struct Condition {
    std::variant<Or, And, Not, Compare, Exists, Contains, In, Like> node;
    friend bool operator==(const Condition&, const Condition&) = default;
};

struct Query {
    std::optional<std::uint64_t> limit;         // absent without a `limit` clause
    std::string source;                         // the folder to scan, as written
    bool recursive = false;                     // whether subfolders are scanned
    std::optional<std::vector<Column>> columns; // absent for `select *`
    std::optional<Condition> condition;         // absent without a `where` clause
    friend bool operator==(const Query&, const Query&) = default;
};

// The folder and flag used when a query has no `from` clause.
struct DefaultSource {
    std::string folder;
    bool recursive = false;
};

// Limits that keep hostile input from exhausting the stack, far above any real query: more than
// MAX_NESTING parentheses and `not`s open at once, or an `and`/`or` tree deeper than
// MAX_LOGIC_DEPTH, is a ParseError. A parsed condition is therefore never deeper than
// MAX_NESTING + MAX_LOGIC_DEPTH + 1 nodes, so recursive walks over it are safe.
inline constexpr std::size_t MAX_NESTING = 256;
inline constexpr std::size_t MAX_LOGIC_DEPTH = 1024;

// Reads a whole query or reports the first error. Pure; safe to call from any thread.
[[nodiscard]] std::expected<Query, ParseError> parse(std::string_view text,
                                                     std::optional<DefaultSource> default_source);

// Display text of a path, used for column names and notices: "@path", content.file, tags[1],
// "odd key".x
std::string path_text(const ColumnPath& path);

// A key as written in a path: unchanged when it is a non-empty bare word of ASCII letters,
// digits, "_" and "-", otherwise between double quotes with escapes.
std::string key_text(std::string_view key);
// The same, appended to `out`.
void append_key_text(std::string& out, std::string_view key);

} // namespace boxql

// The TOML reader's parts, shared by the files it is made of: parse.cpp reads the structure
// (lines, keys, headers, arrays, inline tables) and holds the entry points, parse_strings.cpp
// the four kinds of string, parse_numbers.cpp numbers and date-times. Errors are thrown as
// Failure inside the reader only and turned into a ParseError at the entry points.
#pragma once

#include "syntax.hpp"
#include "textkit/escape.hpp"
#include "tomldoc/document.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace tomldoc::detail {

// Tables, arrays and inline tables nest through recursion in the reader, the writer and the
// destructors; this keeps a hostile text from exhausting the stack. Every level counts: header
// keys, dotted keys and each array or inline table.
inline constexpr std::size_t MAX_DEPTH = 256;

inline std::string too_deep() {
    return "tables, arrays and inline tables are nested more than " + std::to_string(MAX_DEPTH) +
           " deep";
}

struct Failure {
    std::size_t offset;
    std::string message;
};

[[noreturn]] inline void fail(std::size_t offset, std::string message) {
    throw Failure{offset, std::move(message)};
}

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_space(char c) {
    return c == ' ' || c == '\t';
}

inline std::string quoted(std::string_view key) {
    return textkit::toml_basic_string(key);
}

// Key lookup while reading. Small tables are searched linearly; large ones get a hash index so
// that a flat table of many thousands of keys does not take quadratic time. An index is keyed by
// the address of its table's entry buffer, which stays put when the table itself moves.
class KeyIndex {
  public:
    Entry* find(std::vector<Entry>& entries, std::string_view key) {
        if (entries.size() < THRESHOLD) {
            for (auto& entry : entries) {
                if (entry.key.text == key) {
                    return &entry;
                }
            }
            return nullptr;
        }
        auto& map = map_for(entries);
        auto it = map.find(key);
        return it == map.end() ? nullptr : &entries[it->second];
    }

    Entry& add(std::vector<Entry>& entries, Entry&& entry) {
        if (entries.capacity() == 0) {
            entries.reserve(4); // skips the first, most frequent regrowths
        }
        const Entry* before = entries.data();
        entries.push_back(std::move(entry));
        note_added(entries, before);
        return entries.back();
    }

    // Appends an entry with only its key set, for the caller to fill in place.
    Entry& add_new(std::vector<Entry>& entries, Key key) {
        if (entries.capacity() == 0) {
            entries.reserve(4);
        }
        const Entry* before = entries.data();
        entries.emplace_back(std::move(key));
        note_added(entries, before);
        return entries.back();
    }

    // Gives back a finished table's spare capacity: entries are large, and a document is mostly
    // small tables whose buffers would otherwise be a third empty.
    void shrink(std::vector<Entry>& entries) {
        const Entry* before = entries.data();
        entries.shrink_to_fit();
        if (entries.data() != before) {
            auto node = maps_.extract(before);
            if (!node.empty()) {
                node.key() = entries.data();
                maps_.insert(std::move(node));
            }
        }
        for (auto& entry : entries) {
            if (auto* table = entry.item.as_table(); table && table->dotted) {
                shrink(table->entries);
            }
        }
    }

  private:
    static constexpr std::size_t THRESHOLD = 16;

    // Moves the index of a grown list to its new buffer and adds the last entry's key to it.
    void note_added(std::vector<Entry>& entries, const Entry* before) {
        if (entries.size() > THRESHOLD) {
            auto node = maps_.extract(before);
            if (!node.empty()) {
                node.key() = entries.data();
                maps_.insert(std::move(node));
                map_for(entries).emplace(entries.back().key.text.view(), entries.size() - 1);
            }
        }
    }
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    // Keyed by views of the entries' key texts, whose bytes stay put when entries move.
    using Map = std::unordered_map<std::string_view, std::size_t, Hash, std::equal_to<>>;

    Map& map_for(std::vector<Entry>& entries) {
        auto [it, added] = maps_.try_emplace(entries.data());
        if (added) {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                it->second.emplace(entries[i].key.text.view(), i);
            }
        }
        return it->second;
    }

    std::unordered_map<const Entry*, Map> maps_;
};

// The key index keeps the addresses of entry buffers, which survive only moves.
static_assert(std::is_nothrow_move_constructible_v<Entry>);
static_assert(std::is_nothrow_move_constructible_v<Table>);

struct KeyPart {
    Text text;             // decoded; borrowed from the source unless it had escapes
    std::size_t start = 0; // offset of its spelling
    std::size_t end = 0;
    std::string_view before; // spacing in front of it (after "[" or ".")
    std::string_view after;  // spacing behind it
};

// Comments and strings are long runs of plain text. From `pos`, skips whole blocks of bytes in
// which none is a control character (which includes the line break and tab), `stop` or `also`,
// and returns where the block holding the first such byte starts, or one that is at most seven
// bytes from the end; the caller looks at each byte from there.
std::size_t skip_plain(std::string_view text, std::size_t pos, char stop, char also);

class Parser {
  public:
    explicit Parser(std::string_view src) : src_(src) {}

    // Reads the whole text into `out`, a new document.
    void document(Document& out);
    // Reads keys separated by dots (with spacing) up to the end of the text.
    std::optional<std::vector<std::string>> key_path(bool trailing_dot);

  private:
    std::string_view src_;
    std::size_t pos_ = 0;
    std::uint32_t counter_ = 0;     // orders headers and key/value lines
    std::size_t depth_ = 0;         // nesting of the value being read
    std::size_t section_depth_ = 0; // nesting of the current section's table
    KeyIndex index_;

    // Lists needed only while reading take their memory from a buffer inside the parser, so that
    // a small document needs no heap for them, and a large one gets it in a few growing blocks.
    // Memory a list gives back is not reused before the parse ends; each list is reused from
    // line to line and so grows only a few times.
    std::array<std::byte, 2048> scratch_buffer_;
    std::pmr::monotonic_buffer_resource scratch_{scratch_buffer_.data(), scratch_buffer_.size()};
    // The keys of the header or key/value line being read.
    std::pmr::vector<KeyPart> line_parts_{&scratch_};
    // Per nesting level: the elements of the array being read there, so that each array's
    // element list is made once at its final size, and the keys of the entry being read in the
    // inline table there.
    std::pmr::vector<std::pmr::vector<Value>> elements_{&scratch_};
    std::pmr::vector<std::pmr::vector<KeyPart>> inline_keys_{&scratch_};

    bool at_end() const { return pos_ >= src_.size(); }
    char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
    }
    // Inlined, so that the comparison with a short literal is made in place.
    [[gnu::always_inline]] bool starts_with(std::string_view s) const {
        return src_.size() - pos_ >= s.size() &&
               std::memcmp(src_.data() + pos_, s.data(), s.size()) == 0;
    }
    std::string_view slice(std::size_t from, std::size_t to) const {
        return {src_.data() + from, to - from}; // offsets the reader has already checked
    }
    std::string_view describe_here() const;
    // The place of the next header or key/value line among all of them.
    std::uint32_t next_line(std::size_t offset) {
        if (counter_ == std::numeric_limits<std::uint32_t>::max()) {
            fail(offset, "more than 4294967294 headers and key/value lines");
        }
        return counter_++;
    }

    void skip_spaces() {
        while (pos_ < src_.size() && is_space(src_[pos_])) {
            ++pos_;
        }
    }
    // A guess at the number of key/value lines from here to the next header, to size a new
    // table's entry list once.
    std::size_t lines_ahead() const;
    // A guess at the number of top-level tables with headers of their own from here on, each of
    // which adds an entry to the root after its key/value lines.
    std::size_t top_level_headers() const;
    // At "\n" or "\r\n": consumes it and tells which.
    bool newline(LineEnd* kind = nullptr);
    void comment();
    // Spacing, comments and line breaks, as between array elements.
    void skip_blank_lines_and_comments();
    // Just after an array element's ",": takes the rest of the line into the element's comma
    // suffix when it is spacing and a comment, and leaves it for what follows otherwise.
    void beside_after_comma(Value& element);
    // What may follow a value or header on its line: spacing and a comment; then a line break
    // or the end of the text.
    LineEnd end_of_line(std::size_t& suffix_end);

    // Reads a dotted key into `parts`, replacing what it held.
    void dotted_key(std::pmr::vector<KeyPart>& parts);
    // Reads one key into `part`, a new one.
    void simple_key(KeyPart& part);

    void value(Value& out);
    void scalar(Value& out);
    // Each at its opening quote: the basic strings append their text to `out`, the literal ones
    // give the text between the quotes.
    void basic_string(std::string& out);
    void multiline_basic_string(std::string& out);
    std::string_view literal_string();
    std::string_view multiline_literal_string();
    void escape(std::string& out, std::size_t open);
    // A date-time or a number: its shape decides which, then each is read and checked on its
    // own.
    void number_or_date(Value& out);
    void date_time(Value& out, std::string_view text, std::size_t start);
    void number(Value& out, std::string_view text, std::size_t start);
    // Parts of `number`: `body` is `text` without its sign.
    std::int64_t prefixed_integer(std::string_view text, std::string_view body,
                                  std::size_t start) const;
    void decimal(Value& out, std::string_view text, std::string_view body, std::size_t start) const;
    double float_value(std::string_view text, std::size_t start) const;
    [[noreturn]] void bad_number(std::string_view text, std::size_t start) const;
    void array(Array& out);
    void inline_table(InlineTable& out);

    void header(Text prefix);
    void shrink_inline(InlineTable& table);
    void key_value(Text prefix);
    Table& section_for_header(const std::pmr::vector<KeyPart>& parts, bool array,
                              std::size_t start);
    // Keys of headers and of the dotted tables on a line carry no decor: their spacing stays in
    // the header's or line's spelling, and a key prefix given later is written above the header.
    Key make_key(const KeyPart& part) const {
        Key key;
        // Both arms are new Texts: with the part itself as one arm, the borrowed arm would be
        // turned into a const copy, which owns its bytes.
        key.text = part.text.borrowed() ? Text::borrow(*part.text) : Text(part.text);
        key.repr = Text::borrow(slice(part.start, part.end));
        return key;
    }
    // The same, taking the decoded text from a part that is not needed afterwards.
    Key take_key(KeyPart& part) const {
        Key key;
        key.text = std::move(part.text);
        key.repr = Text::borrow(slice(part.start, part.end));
        return key;
    }

    Document* doc_ = nullptr;
    Table* section_ = nullptr;
};

} // namespace tomldoc::detail

// The TOML reader's parts, shared by the files it is made of: parse.cpp reads the structure
// (lines, keys, headers, arrays, inline tables) and holds the entry points, parse_strings.cpp
// the four kinds of string, parse_numbers.cpp numbers and date-times. Errors are thrown as
// Failure inside the reader only and turned into a ParseError at the entry points.
#pragma once

#include "syntax.hpp"
#include "textkit/escape.hpp"
#include "tomldoc/document.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tomldoc::detail {

// Tables, arrays and inline tables nest through recursion in the reader, the writer and the
// destructors; this keeps a hostile text from exhausting the stack. Every level counts: header
// keys, dotted keys and each array or inline table.
inline constexpr std::size_t MAX_DEPTH = MAX_NESTING;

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

// What a heap block of `bytes` takes from glibc's allocator: a word of its own beside the bytes,
// rounded up to 16, and at least 32; nothing for no block.
constexpr std::size_t block_bytes(std::size_t bytes) {
    return bytes == 0 ? 0 : std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t{15});
}
// The heap block of a vector's elements.
template <typename T> std::size_t buffer_bytes(const std::vector<T>& list) {
    return block_bytes(list.capacity() * sizeof(T));
}

// The memory a reading has made so far: what the document keeps, and what the reader's own lists
// hold until it ends.
struct Footprint {
    std::size_t document = 0;
    std::size_t scratch = 0;

    std::size_t total() const { return document + scratch; }
    // A list of the document's whose buffer may have changed since it took `before`.
    template <typename T> void resized(std::size_t before, const std::vector<T>& list) {
        document = document + buffer_bytes(list) - before;
    }
};

// Key lookup while reading. Small tables are searched linearly; large ones get a hash index so
// that a flat table of many thousands of keys does not take quadratic time. An index is keyed by
// the address of its table's entry buffer, which stays put when the table itself moves.
class KeyIndex {
  public:
    explicit KeyIndex(Footprint& footprint) : footprint_(footprint) {}

    Entry* find(std::vector<Entry>& entries, std::string_view key) {
        if (entries.size() < THRESHOLD) {
            for (auto& entry : entries) {
                if (entry.key.text == key) {
                    return &entry;
                }
            }
            return nullptr;
        }
        return index_for(entries).find(entries, key);
    }

    Entry& add(std::vector<Entry>& entries, Entry&& entry) {
        const std::size_t bytes = buffer_bytes(entries);
        if (entries.capacity() == 0) {
            entries.reserve(4); // skips the first, most frequent regrowths
        }
        const Entry* before = entries.data();
        entries.push_back(std::move(entry));
        note_added(entries, before, bytes);
        return entries.back();
    }

    // Appends an entry with only its key set, for the caller to fill in place. The first entry
    // of a table made by a dotted key gets room for itself alone: most such tables have one
    // entry (`a.b.c = 1` makes two), and room for more would be given back at the end.
    Entry& add_new(std::vector<Entry>& entries, Key key, std::size_t first_room = 4) {
        const std::size_t bytes = buffer_bytes(entries);
        if (entries.capacity() == 0) {
            entries.reserve(first_room);
        }
        const Entry* before = entries.data();
        entries.emplace_back(std::move(key));
        note_added(entries, before, bytes);
        return entries.back();
    }

    // Room for `count` entries in a new table.
    void reserve(std::vector<Entry>& entries, std::size_t count) {
        const std::size_t bytes = buffer_bytes(entries);
        entries.reserve(count);
        footprint_.resized(bytes, entries);
    }

    // Gives back a finished table's spare capacity: entries are large, and a document is mostly
    // small tables whose buffers would otherwise be a third empty.
    void shrink(std::vector<Entry>& entries) {
        const Entry* before = entries.data();
        const std::size_t bytes = buffer_bytes(entries);
        entries.shrink_to_fit();
        footprint_.resized(bytes, entries);
        if (entries.data() != before) {
            moved(before, entries.data());
        }
        for (auto& entry : entries) {
            if (auto* table = entry.item.as_table(); table && table->dotted) {
                shrink(table->entries);
            }
        }
    }

  private:
    static constexpr std::size_t THRESHOLD = 16;
    // An index of its own, beside its slots.
    static constexpr std::size_t INDEX_BYTES = 128;

    // Open addressing over one array: a slot holds the upper half of a key's hash, which places
    // it and tells most other keys from it without a look at their text, and its entry's place
    // in the table plus one (0 for none). Half full at most. Against a node per key, a lookup in
    // a table of 24,000 keys touches a slot and the entry rather than a bucket, a node and the
    // key, and the index is two blocks rather than 24,000.
    class Index {
      public:
        Entry* find(std::vector<Entry>& entries, std::string_view key) const {
            const std::uint32_t hash = hash_of(key);
            for (std::size_t at = hash & mask(); slots_[at] != 0; at = (at + 1) & mask()) {
                if (static_cast<std::uint32_t>(slots_[at] >> 32) == hash) {
                    Entry& entry = entries[static_cast<std::uint32_t>(slots_[at]) - 1];
                    if (entry.key.text == key) {
                        return &entry;
                    }
                }
            }
            return nullptr;
        }
        // Adds entries[place]'s key, which is not in it yet; what the slots take goes to
        // `footprint`.
        void add(std::string_view key, std::size_t place, Footprint& footprint) {
            if (2 * (count_ + 1) > slots_.size()) {
                grow(footprint);
            }
            put((std::uint64_t{hash_of(key)} << 32) | (place + 1));
            ++count_;
        }
        std::size_t bytes() const { return buffer_bytes(slots_); }

      private:
        static std::uint32_t hash_of(std::string_view key) {
            return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key) >> 32);
        }
        std::size_t mask() const { return slots_.size() - 1; }
        void put(std::uint64_t slot) {
            std::size_t at = (slot >> 32) & mask();
            while (slots_[at] != 0) {
                at = (at + 1) & mask();
            }
            slots_[at] = slot;
        }
        void grow(Footprint& footprint) {
            const std::size_t before = bytes();
            const std::vector<std::uint64_t> old = std::exchange(
                slots_,
                std::vector<std::uint64_t>(std::max<std::size_t>(64, 2 * slots_.size()), 0));
            for (std::uint64_t slot : old) {
                if (slot != 0) {
                    put(slot);
                }
            }
            footprint.scratch = footprint.scratch + bytes() - before;
        }

        std::vector<std::uint64_t> slots_; // a power of two of them
        std::size_t count_ = 0;
    };

    // Moves the index of a grown list to its new buffer and adds the last entry's key to it;
    // `bytes` is what the list's buffer took before.
    void note_added(std::vector<Entry>& entries, const Entry* before, std::size_t bytes) {
        footprint_.resized(bytes, entries);
        if (entries.size() <= THRESHOLD) {
            return;
        }
        if (entries.data() != before) {
            moved(before, entries.data());
        }
        // A table without an index yet gets one, with all its keys, when it is next looked in.
        if (auto it = indexes_.find(entries.data()); it != indexes_.end()) {
            it->second.add(entries.back().key.text.view(), entries.size() - 1, footprint_);
        }
    }

    void moved(const Entry* before, const Entry* now) {
        auto node = indexes_.extract(before);
        if (!node.empty()) {
            node.key() = now;
            indexes_.insert(std::move(node));
        }
    }

    Index& index_for(std::vector<Entry>& entries) {
        auto [it, added] = indexes_.try_emplace(entries.data());
        if (added) {
            footprint_.scratch += INDEX_BYTES;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                it->second.add(entries[i].key.text.view(), i, footprint_);
            }
        }
        return it->second;
    }

    Footprint& footprint_;
    std::unordered_map<const Entry*, Index> indexes_;
};

// The elements of the arrays being read at one level of nesting. They are kept in blocks that
// never move, each twice the size of the one before up to a largest size, so that an element is
// read in place while nested arrays add to the levels below, and a long array is never copied
// while it grows: its list is made once at its final size when it ends. The first blocks are used
// again by the next array at that level; the others a long array needed are given back then.
class ElementStack {
  public:
    Value& push(Footprint& footprint) {
        while (current_ < blocks_.size() &&
               blocks_[current_].size() == blocks_[current_].capacity()) {
            ++current_;
        }
        if (current_ == blocks_.size()) {
            const std::size_t count = FIRST << std::min(blocks_.size(), DOUBLINGS);
            blocks_.emplace_back().reserve(count);
            footprint.scratch += block_bytes(count * sizeof(Value));
        }
        ++size_;
        return blocks_[current_].emplace_back();
    }
    std::size_t size() const { return size_; }
    // The element pushed last.
    Value& back() { return blocks_[current_].back(); }
    // Moves the elements out into `values`, which has room for them, leaving none.
    void move_into(std::vector<Value>& values, Footprint& footprint) {
        for (auto& block : blocks_) {
            for (Value& value : block) {
                values.push_back(std::move(value));
            }
            block.clear();
        }
        while (blocks_.size() > KEPT) {
            footprint.scratch -= block_bytes(blocks_.back().capacity() * sizeof(Value));
            blocks_.pop_back();
        }
        size_ = 0;
        current_ = 0;
    }

  private:
    static constexpr std::size_t FIRST = 8; // most arrays are short
    static constexpr std::size_t DOUBLINGS = 9;
    static constexpr std::size_t KEPT = 4;

    std::vector<std::vector<Value>> blocks_;
    std::size_t current_ = 0; // the first block with room, or the last one in use
    std::size_t size_ = 0;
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
    // `source_bytes`: what the copy of the text that the document keeps takes.
    explicit Parser(std::string_view src, ReadMeter* meter = nullptr, std::size_t source_bytes = 0)
        : src_(src), meter_(meter) {
        footprint_.document = source_bytes;
    }

    // What the document made so far keeps: its lists, owned texts and strings.
    std::size_t document_bytes() const { return footprint_.document; }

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
    ReadMeter* meter_;
    Footprint footprint_;
    std::size_t told_ = 0; // the figure the meter was last told
    KeyIndex index_{footprint_};

    // Lists needed only while reading take their memory from a buffer inside the parser, so that
    // a small document needs no heap for them, and a large one gets it in a few growing blocks.
    // Memory a list gives back is not reused before the parse ends; each list is reused from
    // line to line and so grows only a few times.
    std::array<std::byte, 2048> scratch_buffer_;
    std::pmr::monotonic_buffer_resource scratch_{scratch_buffer_.data(), scratch_buffer_.size()};
    // The keys of the header or key/value line being read.
    std::pmr::vector<KeyPart> line_parts_{&scratch_};
    // Per nesting level: the elements of the array being read there, and the keys of the entry
    // being read in the inline table there.
    std::vector<ElementStack> elements_;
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
        tell_meter(offset);
        return counter_++;
    }
    // Tells the meter, when there is one and the figure grew by a step since it was last told.
    void tell_meter(std::size_t offset) {
        if (meter_ != nullptr && footprint_.total() >= told_ + READ_METER_STEP) {
            told_ = footprint_.total();
            if (!meter_->grown(told_)) {
                fail(offset, std::string(READ_STOPPED_MESSAGE));
            }
        }
    }
    // A string value or an owned text of the document.
    void made_string(const std::string& text) {
        if (text.capacity() > std::string().capacity()) {
            footprint_.document += block_bytes(text.capacity() + 1);
        }
    }
    // A text of the document that borrows `text` from the source, or a copy of it when it is too
    // long to borrow.
    Text borrow(std::string_view text) {
        Text out = Text::borrow(text);
        made_text(out);
        return out;
    }
    void made_text(const Text& text) {
        if (text && !text.borrowed() && !text->empty()) {
            footprint_.document += block_bytes(sizeof(std::size_t) + text->size());
        }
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
    Key make_key(const KeyPart& part) {
        Key key;
        // Both arms are new Texts: with the part itself as one arm, the borrowed arm would be
        // turned into a const copy, which owns its bytes.
        key.text = part.text.borrowed() ? Text::borrow(*part.text) : Text(part.text);
        made_text(key.text);
        key.repr = borrow(slice(part.start, part.end));
        return key;
    }
    // The same, taking the decoded text from a part that is not needed afterwards.
    Key take_key(KeyPart& part) {
        Key key;
        key.text = std::move(part.text);
        made_text(key.text);
        key.repr = borrow(slice(part.start, part.end));
        return key;
    }

    Document* doc_ = nullptr;
    Table* section_ = nullptr;
};

} // namespace tomldoc::detail

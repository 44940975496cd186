// The TOML reader. One pass over the text builds the document and records, for every piece, the
// exact text around it, so that writing the document back gives the same bytes. Errors are
// thrown inside this file only and turned into a ParseError at the public entry point.
#include "syntax.hpp"
#include "textkit/escape.hpp"
#include "textkit/utf8.hpp"
#include "tomldoc/document.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <type_traits>
#include <unordered_map>

namespace tomldoc {
namespace {

// Tables, arrays and inline tables nest through recursion in the reader, the writer and the
// destructors; this keeps a hostile text from exhausting the stack. Every level counts: header
// keys, dotted keys and each array or inline table.
constexpr std::size_t MAX_DEPTH = 256;

std::string too_deep() {
    return "tables, arrays and inline tables are nested more than " + std::to_string(MAX_DEPTH) +
           " deep";
}

struct Failure {
    std::size_t offset;
    std::string message;
};

[[noreturn]] void fail(std::size_t offset, std::string message) {
    throw Failure{offset, std::move(message)};
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_space(char c) {
    return c == ' ' || c == '\t';
}

std::string quoted(std::string_view key) {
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

std::string_view Parser::describe_here() const {
    if (at_end()) {
        return "the end of the text";
    }
    char c = src_[pos_];
    if (c == '\n' || (c == '\r' && peek(1) == '\n')) {
        return "the end of the line";
    }
    return {};
}

std::size_t Parser::lines_ahead() const {
    // Only a size hint: a line inside a multi-line value may count, a header-like line inside
    // one ends the count early, and a table that grows past it grows as before. The cap keeps a
    // text of many short lines from reserving much more than a table of that size would take.
    constexpr std::size_t MOST = 32;
    std::size_t count = 0;
    std::size_t at = pos_;
    while (at < src_.size() && count < MOST) {
        while (at < src_.size() && is_space(src_[at])) {
            ++at;
        }
        if (at == src_.size() || src_[at] == '[') {
            break;
        }
        if (src_[at] != '#' && src_[at] != '\n' && src_[at] != '\r') {
            ++count;
        }
        const void* line_break = std::memchr(src_.data() + at, '\n', src_.size() - at);
        if (line_break == nullptr) {
            break;
        }
        at = static_cast<std::size_t>(static_cast<const char*>(line_break) - src_.data()) + 1;
    }
    return count;
}

std::size_t Parser::top_level_headers() const {
    // Only a size hint as well: counts the lines that start with `[` and a key without dots up
    // to `]`, wherever they are. Arrays of tables are left out, as all their headers make one
    // entry.
    constexpr std::size_t MOST = 32;
    std::size_t count = 0;
    for (std::size_t at = src_.find('[', pos_); at != std::string_view::npos && count < MOST;
         at = src_.find('[', at + 1)) {
        std::size_t line = at;
        while (line > 0 && is_space(src_[line - 1])) {
            --line;
        }
        if ((line > 0 && src_[line - 1] != '\n') || (at + 1 < src_.size() && src_[at + 1] == '[')) {
            continue;
        }
        std::size_t end = at + 1;
        while (end < src_.size() && src_[end] != ']' && src_[end] != '.' && src_[end] != '\n') {
            ++end;
        }
        if (end < src_.size() && src_[end] == ']') {
            ++count;
        }
    }
    return count;
}

bool Parser::newline(LineEnd* kind) {
    if (peek() == '\n') {
        ++pos_;
        if (kind) {
            *kind = LineEnd::lf;
        }
        return true;
    }
    if (peek() == '\r' && peek(1) == '\n') {
        pos_ += 2;
        if (kind) {
            *kind = LineEnd::crlf;
        }
        return true;
    }
    return false;
}

// Whether any of the eight bytes is below 0x20 (tab and line breaks included) or 0x7F. Exact
// for every byte value; bytes from 0x80 up never count.
bool has_control_byte(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const std::uint64_t below_space = (word - 0x20 * ones) & ~word & highs;
    const std::uint64_t del = word ^ (0x7F * ones);
    return (below_space | ((del - ones) & ~del & highs)) != 0;
}

// Whether any of the eight bytes is `byte`.
bool has_byte(std::uint64_t word, unsigned char byte) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const std::uint64_t x = word ^ (byte * ones);
    return ((x - ones) & ~x & (0x80 * ones)) != 0;
}

// Comments and strings are long runs of plain text. From `pos`, skips whole blocks of bytes in
// which none is a control character (which includes the line break and tab), `stop` or `also`,
// and returns where the block holding the first such byte starts, or one that is at most seven
// bytes from the end; the caller looks at each byte from there.
std::size_t skip_plain(std::string_view text, std::size_t pos, char stop, char also) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i first = _mm_set1_epi8(stop);
    const __m128i second = _mm_set1_epi8(also);
    while (text.size() - pos >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
        const __m128i printable = _mm_cmpeq_epi8(_mm_max_epu8(v, space), v); // unsigned >= 0x20
        const __m128i special =
            _mm_or_si128(_mm_cmpeq_epi8(v, del),
                         _mm_or_si128(_mm_cmpeq_epi8(v, first), _mm_cmpeq_epi8(v, second)));
        const unsigned mask = (~static_cast<unsigned>(_mm_movemask_epi8(printable)) & 0xFFFFu) |
                              static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0) {
            return pos + static_cast<std::size_t>(std::countr_zero(mask));
        }
        pos += 16;
    }
#endif
    while (text.size() - pos >= 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + pos, 8);
        if (has_control_byte(word) || has_byte(word, static_cast<unsigned char>(stop)) ||
            has_byte(word, static_cast<unsigned char>(also))) {
            break;
        }
        pos += 8;
    }
    return pos;
}

void Parser::comment() {
    // At "#": the comment runs to the line break, which is left in place.
    ++pos_;
    pos_ = skip_plain(src_, pos_, '\x7F', '\x7F');
    while (pos_ < src_.size()) {
        auto c = static_cast<unsigned char>(src_[pos_]);
        if (c == '\n' || (c == '\r' && peek(1) == '\n')) {
            return;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            fail(pos_, "control characters are not allowed in comments");
        }
        ++pos_;
    }
}

void Parser::skip_blank_lines_and_comments() {
    for (;;) {
        skip_spaces();
        if (peek() == '#') {
            comment();
        }
        if (!newline()) {
            return;
        }
    }
}

LineEnd Parser::end_of_line(std::size_t& suffix_end) {
    skip_spaces();
    if (peek() == '#') {
        comment();
    }
    suffix_end = pos_;
    LineEnd kind = LineEnd::none;
    if (at_end() || newline(&kind)) {
        return kind;
    }
    if (peek() == '\r') {
        fail(pos_, "a carriage return must be followed by a line feed");
    }
    fail(pos_, "expected the end of the line");
}

void Parser::simple_key(KeyPart& part) {
    part.start = pos_;
    char c = peek();
    if (c == '"') {
        if (starts_with("\"\"\"")) {
            fail(pos_, "a key cannot be a multi-line string");
        }
        std::string text;
        basic_string(text);
        // Without escapes the decoded key is the text between the quotes.
        part.text = text.size() + 2 == pos_ - part.start
                        ? Text::borrow(slice(part.start + 1, pos_ - 1))
                        : Text(text);
    } else if (c == '\'') {
        if (starts_with("'''")) {
            fail(pos_, "a key cannot be a multi-line string");
        }
        literal_string();
        part.text = Text::borrow(slice(part.start + 1, pos_ - 1));
    } else {
        std::size_t start = pos_;
        while (pos_ < src_.size() && detail::is_bare_key_char(src_[pos_])) {
            ++pos_;
        }
        if (pos_ == start) {
            auto where = describe_here();
            if (!where.empty()) {
                fail(pos_, "expected a key, found " + std::string(where));
            }
            fail(pos_, "expected a key");
        }
        part.text = Text::borrow(slice(start, pos_));
    }
    part.end = pos_;
}

void Parser::dotted_key(std::pmr::vector<KeyPart>& parts) {
    parts.clear();
    if (parts.capacity() == 0) {
        parts.reserve(4);
    }
    std::size_t before = pos_;
    skip_spaces();
    for (;;) {
        KeyPart& part = parts.emplace_back();
        simple_key(part);
        part.before = slice(before, part.start);
        std::size_t after = pos_;
        skip_spaces();
        part.after = slice(after, pos_);
        if (peek() != '.') {
            return;
        }
        ++pos_;
        before = pos_;
        skip_spaces();
    }
}

std::optional<std::vector<std::string>> Parser::key_path(bool trailing_dot) {
    try {
        std::vector<std::string> keys;
        skip_spaces();
        if (at_end()) {
            return trailing_dot ? std::optional(keys) : std::nullopt;
        }
        for (;;) {
            KeyPart part;
            simple_key(part);
            keys.emplace_back(*part.text);
            skip_spaces();
            if (at_end()) {
                return trailing_dot ? std::nullopt : std::optional(keys);
            }
            if (peek() != '.') {
                return std::nullopt;
            }
            ++pos_;
            skip_spaces();
            if (at_end()) {
                return trailing_dot ? std::optional(keys) : std::nullopt;
            }
        }
    } catch (const Failure&) {
        return std::nullopt;
    }
}

void Parser::escape(std::string& out, std::size_t open) {
    std::size_t start = pos_;
    ++pos_; // the backslash
    char c = peek();
    ++pos_;
    switch (c) {
    case 'b':
        out += '\b';
        return;
    case 't':
        out += '\t';
        return;
    case 'n':
        out += '\n';
        return;
    case 'f':
        out += '\f';
        return;
    case 'r':
        out += '\r';
        return;
    case '"':
        out += '"';
        return;
    case '\\':
        out += '\\';
        return;
    case 'u':
    case 'U': {
        std::size_t count = c == 'u' ? 4 : 8;
        std::uint32_t code = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char h = peek();
            if (!is_hex(h)) {
                fail(start,
                     std::string("`\\") + c + "` needs " + std::to_string(count) + " hex digits");
            }
            code = code * 16 +
                   static_cast<std::uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
            ++pos_;
        }
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            fail(start, "escape is not a unicode scalar value");
        }
        textkit::append_utf8(out, code);
        return;
    }
    default:
        if (c == '\0' && pos_ > src_.size()) {
            fail(open, "unterminated string");
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            fail(start, std::string("a backslash cannot be followed by ") + code);
        }
        std::size_t len = 1;
        while (start + 1 + len < src_.size() &&
               (static_cast<unsigned char>(src_[start + 1 + len]) & 0xC0) == 0x80) {
            ++len;
        }
        fail(start,
             "unknown escape `\\" + std::string(src_.substr(start + 1, len)) + "` in string");
    }
}

void Parser::basic_string(std::string& out) {
    std::size_t open = pos_;
    ++pos_;
    for (;;) {
        std::size_t run = pos_;
        pos_ = skip_plain(src_, pos_, '"', '\\');
        while (pos_ < src_.size()) {
            auto c = static_cast<unsigned char>(src_[pos_]);
            if (c == '"' || c == '\\' || (c < 0x20 && c != '\t') || c == 0x7F) {
                break;
            }
            ++pos_;
        }
        out.append(src_.data() + run, pos_ - run);
        if (at_end() || peek() == '\n' || peek() == '\r') {
            fail(open, "unterminated string");
        }
        char c = peek();
        if (c == '"') {
            ++pos_;
            return;
        }
        if (c == '\\') {
            escape(out, open);
            continue;
        }
        fail(pos_, "control characters must be escaped in strings");
    }
}

void Parser::multiline_basic_string(std::string& out) {
    std::size_t open = pos_;
    pos_ += 3;
    newline(); // a line break right after the opening quotes is not part of the text
    for (;;) {
        std::size_t run = pos_;
        while (pos_ < src_.size()) {
            pos_ = skip_plain(src_, pos_, '"', '\\');
            if (pos_ >= src_.size()) {
                break;
            }
            auto c = static_cast<unsigned char>(src_[pos_]);
            if (c == '"' || c == '\\' || (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
                break;
            }
            ++pos_;
        }
        out.append(src_.data() + run, pos_ - run);
        if (at_end()) {
            fail(open, "unterminated string");
        }
        char c = peek();
        if (c == '"') {
            std::size_t quotes = 0;
            while (peek(quotes) == '"') {
                ++quotes;
            }
            if (quotes < 3) {
                out.append(quotes, '"');
                pos_ += quotes;
                continue;
            }
            if (quotes > 5) {
                fail(pos_, "too many quotes at the end of a multi-line string");
            }
            out.append(quotes - 3, '"');
            pos_ += quotes;
            return;
        }
        if (c == '\\') {
            // A backslash at the end of a line swallows the line break and the spacing and
            // line breaks after it.
            std::size_t look = pos_ + 1;
            while (look < src_.size() && is_space(src_[look])) {
                ++look;
            }
            if (look < src_.size() &&
                (src_[look] == '\n' ||
                 (src_[look] == '\r' && look + 1 < src_.size() && src_[look + 1] == '\n'))) {
                pos_ = look;
                for (;;) {
                    skip_spaces();
                    if (!newline()) {
                        break;
                    }
                }
                continue;
            }
            escape(out, open);
            continue;
        }
        if (c == '\r' && peek(1) == '\n') {
            out += "\r\n";
            pos_ += 2;
            continue;
        }
        fail(pos_, "control characters must be escaped in strings");
    }
}

std::string_view Parser::literal_string() {
    std::size_t open = pos_;
    ++pos_;
    std::size_t start = pos_;
    while (pos_ < src_.size()) {
        pos_ = skip_plain(src_, pos_, '\'', '\'');
        if (pos_ >= src_.size()) {
            break;
        }
        auto c = static_cast<unsigned char>(src_[pos_]);
        if (c == '\'') {
            std::string_view text = slice(start, pos_);
            ++pos_;
            return text;
        }
        if (c == '\n' || c == '\r') {
            break;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            fail(pos_, "control characters are not allowed in literal strings");
        }
        ++pos_;
    }
    fail(open, "unterminated string");
}

std::string_view Parser::multiline_literal_string() {
    std::size_t open = pos_;
    pos_ += 3;
    newline();
    std::size_t start = pos_;
    while (pos_ < src_.size()) {
        pos_ = skip_plain(src_, pos_, '\'', '\'');
        if (pos_ >= src_.size()) {
            break;
        }
        auto c = static_cast<unsigned char>(src_[pos_]);
        if (c == '\'') {
            std::size_t quotes = 0;
            while (peek(quotes) == '\'') {
                ++quotes;
            }
            if (quotes >= 3) {
                if (quotes > 5) {
                    fail(pos_, "too many quotes at the end of a multi-line string");
                }
                std::string_view text = slice(start, pos_ + quotes - 3);
                pos_ += quotes;
                return text;
            }
            pos_ += quotes;
            continue;
        }
        if (c == '\r') {
            if (peek(1) != '\n') {
                fail(pos_, "a carriage return must be followed by a line feed");
            }
            pos_ += 2;
            continue;
        }
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            fail(pos_, "control characters are not allowed in literal strings");
        }
        ++pos_;
    }
    fail(open, "unterminated string");
}

bool digits_at(std::string_view s, std::size_t pos, std::size_t count) {
    if (pos + count > s.size()) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!is_digit(s[pos + i])) {
            return false;
        }
    }
    return true;
}

// Digits with single underscores between them, for the given digit test.
bool well_grouped(std::string_view s, bool (*digit)(char)) {
    if (s.empty() || !digit(s.front()) || !digit(s.back())) {
        return false;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_') {
            if (!digit(s[i + 1]) || !digit(s[i - 1])) {
                return false;
            }
        } else if (!digit(s[i])) {
            return false;
        }
    }
    return true;
}

bool is_octal(char c) {
    return c >= '0' && c <= '7';
}
bool is_binary(char c) {
    return c == '0' || c == '1';
}

std::string without_underscores(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c != '_') {
            out += c;
        }
    }
    return out;
}

// Length of the date-time at the start of `rest`: a date, optionally followed by a time, or a
// time alone; 0 when `rest` does not start like one. Only the shape is looked at here; the
// parser of date-times checks the fields.
std::size_t date_time_length(std::string_view rest) {
    bool date = rest.size() >= 10 && digits_at(rest, 0, 4) && rest[4] == '-' &&
                digits_at(rest, 5, 2) && rest[7] == '-' && digits_at(rest, 8, 2);
    bool time = !date && rest.size() >= 3 && digits_at(rest, 0, 2) && rest[2] == ':';
    if (!date && !time) {
        return 0;
    }
    std::size_t end = 0;
    if (date) {
        end = 10;
        if (end < rest.size() && (rest[end] == 'T' || rest[end] == 't' ||
                                  (rest[end] == ' ' && digits_at(rest, end + 1, 2) &&
                                   end + 3 < rest.size() && rest[end + 3] == ':'))) {
            ++end;
            time = true;
        }
    }
    if (time) {
        while (end < rest.size() && (is_digit(rest[end]) || rest[end] == ':' || rest[end] == '.')) {
            ++end;
        }
        if (date) {
            if (end < rest.size() && (rest[end] == 'Z' || rest[end] == 'z')) {
                ++end;
            } else if (end < rest.size() && (rest[end] == '+' || rest[end] == '-')) {
                ++end;
                while (end < rest.size() && (is_digit(rest[end]) || rest[end] == ':')) {
                    ++end;
                }
            }
        }
    }
    return end;
}

// Length of the run at the start of `rest` that a number can be made of: digits, letters, "_",
// ".", and a sign at the start or after an exponent mark. Its shape is checked afterwards.
std::size_t number_length(std::string_view rest) {
    std::size_t end = 0;
    while (end < rest.size()) {
        char c = rest[end];
        if (is_digit(c) || c == '_' || c == '.' || (c >= 'a' && c <= 'z') ||
            (c >= 'A' && c <= 'Z') ||
            ((c == '+' || c == '-') &&
             (end == 0 || rest[end - 1] == 'e' || rest[end - 1] == 'E'))) {
            ++end;
        } else {
            break;
        }
    }
    return end;
}

void Parser::number_or_date(Value& out) {
    const std::size_t start = pos_;
    const std::string_view rest = src_.substr(pos_);
    if (const std::size_t length = date_time_length(rest)) {
        date_time(out, rest.substr(0, length), start);
    } else {
        number(out, rest.substr(0, number_length(rest)), start);
    }
}

void Parser::date_time(Value& out, std::string_view text, std::size_t start) {
    auto parsed = parse_date_time(text);
    if (!parsed) {
        fail(start, "bad datetime `" + std::string(text) + "`: " + parsed.error());
    }
    pos_ += text.size();
    out.data = *parsed;
    out.repr = Text::borrow(text);
}

void Parser::bad_number(std::string_view text, std::size_t start) const {
    if (text.empty()) {
        auto where = describe_here();
        fail(start, where.empty() ? std::string("expected a value")
                                  : "expected a value, found " + std::string(where));
    }
    fail(start, "bad number `" + std::string(text) + "`");
}

void Parser::number(Value& out, std::string_view text, std::size_t start) {
    pos_ += text.size();
    out.repr = Text::borrow(text);
    std::string_view body = text;
    bool negative = false;
    bool sign = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        sign = true;
        body.remove_prefix(1);
    }
    if (body == "inf" || body == "nan") {
        double v = body == "inf" ? std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::quiet_NaN();
        out.data = negative ? -v : v;
        return;
    }
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
        if (sign) {
            bad_number(text, start);
        }
        out.data = prefixed_integer(text, body, start);
        return;
    }
    decimal(out, text, body, start);
}

std::int64_t Parser::prefixed_integer(std::string_view text, std::string_view body,
                                      std::size_t start) const {
    auto digits = body.substr(2);
    bool (*test)(char) = body[1] == 'x' ? is_hex : body[1] == 'o' ? is_octal : is_binary;
    if (!well_grouped(digits, test)) {
        bad_number(text, start);
    }
    std::string clean = without_underscores(digits);
    std::uint64_t value = 0;
    int base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
    auto [p, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value, base);
    if (ec != std::errc() || p != clean.data() + clean.size() ||
        value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        fail(start, "integer `" + std::string(text) + "` is out of range");
    }
    return static_cast<std::int64_t>(value);
}

void Parser::decimal(Value& out, std::string_view text, std::string_view body,
                     std::size_t start) const {
    // An integer part without leading zeros, then optionally a fraction and an exponent.
    std::size_t i = 0;
    while (i < body.size() && (is_digit(body[i]) || body[i] == '_')) {
        ++i;
    }
    std::string_view int_part = body.substr(0, i);
    if (!well_grouped(int_part, is_digit) || (int_part.size() > 1 && int_part[0] == '0')) {
        bad_number(text, start);
    }
    if (i == body.size()) {
        std::string clean = without_underscores(text[0] == '+' ? text.substr(1) : text);
        std::int64_t value = 0;
        auto [p, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
        if (ec != std::errc() || p != clean.data() + clean.size()) {
            fail(start, "integer `" + std::string(text) + "` is out of range");
        }
        out.data = value;
        return;
    }
    if (body[i] == '.') {
        std::size_t f = i + 1;
        while (f < body.size() && (is_digit(body[f]) || body[f] == '_')) {
            ++f;
        }
        if (!well_grouped(body.substr(i + 1, f - i - 1), is_digit)) {
            bad_number(text, start);
        }
        i = f;
    }
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        std::size_t e = i + 1;
        if (e < body.size() && (body[e] == '+' || body[e] == '-')) {
            ++e;
        }
        if (!well_grouped(body.substr(e), is_digit)) {
            bad_number(text, start);
        }
        i = body.size();
    }
    if (i != body.size()) {
        bad_number(text, start);
    }
    out.data = float_value(text, start);
}

// `text` has the shape of a decimal float; its value, where a value too small rounds to zero
// and one too large is refused.
double Parser::float_value(std::string_view text, std::size_t start) const {
    std::string clean = without_underscores(text[0] == '+' ? text.substr(1) : text);
    double value = 0;
    auto [p, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (p != clean.data() + clean.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        bad_number(text, start);
    }
    if (ec == std::errc::result_out_of_range) {
        value = std::strtod(clean.c_str(), nullptr);
        if (std::isinf(value)) {
            fail(start, "float `" + std::string(text) + "` is out of range");
        }
    }
    return value;
}

void Parser::scalar(Value& out) {
    char c = peek();
    std::size_t start = pos_;
    if (c == '"') {
        auto& text = out.data.emplace<std::string>();
        if (starts_with("\"\"\"")) {
            multiline_basic_string(text);
        } else {
            basic_string(text);
        }
    } else if (c == '\'') {
        out.data.emplace<std::string>(starts_with("'''") ? multiline_literal_string()
                                                         : literal_string());
    } else if (starts_with("true") && !detail::is_bare_key_char(peek(4))) {
        out.data = true;
        pos_ += 4;
    } else if (starts_with("false") && !detail::is_bare_key_char(peek(5))) {
        out.data = false;
        pos_ += 5;
    } else if (is_digit(c) || c == '+' || c == '-' || c == 'i' || c == 'n') {
        number_or_date(out);
        return;
    } else {
        auto where = describe_here();
        fail(pos_, where.empty() ? std::string("expected a value")
                                 : "expected a value, found " + std::string(where));
    }
    out.repr = Text::borrow(slice(start, pos_));
}

void Parser::value(Value& out) {
    char c = peek();
    if (c == '[' || c == '{') {
        if (++depth_ > MAX_DEPTH) {
            fail(pos_, too_deep());
        }
        if (c == '[') {
            array(out.data.emplace<Array>());
        } else {
            inline_table(out.data.emplace<InlineTable>());
        }
        --depth_;
        return;
    }
    scalar(out);
}

void Parser::array(Array& out) {
    std::size_t open = pos_;
    ++pos_;
    std::size_t level = depth_;
    if (elements_.size() <= level) {
        elements_.resize(level + 1);
        elements_[level].reserve(8); // most arrays are short: one list for all of this level
    }
    auto finish = [&] {
        auto& elements = elements_[level];
        out.values.reserve(elements.size());
        for (auto& element : elements) {
            out.values.push_back(std::move(element));
        }
        elements.clear();
    };
    for (;;) {
        std::size_t gap = pos_;
        skip_blank_lines_and_comments();
        if (peek() == ']') {
            out.trailing = Text::borrow(slice(gap, pos_));
            ++pos_;
            finish();
            return;
        }
        if (at_end()) {
            fail(open, "unterminated array");
        }
        if (peek() == ',') {
            fail(pos_, "expected a value before `,`");
        }
        // The element stays put while nested arrays add levels: only the list moves.
        Value& element = elements_[level].emplace_back();
        element.decor.prefix = Text::borrow(slice(gap, pos_));
        value(element);
        std::size_t after = pos_;
        skip_blank_lines_and_comments();
        element.decor.suffix = Text::borrow(slice(after, pos_));
        if (peek() == ',') {
            ++pos_;
            out.trailing_comma = true;
            beside_after_comma(elements_[level].back());
            continue;
        }
        out.trailing_comma = false;
        if (peek() == ']') {
            ++pos_;
            finish();
            return;
        }
        if (at_end()) {
            fail(open, "unterminated array");
        }
        fail(pos_, "expected `,` or `]` after an array element");
    }
}

void Parser::beside_after_comma(Value& element) {
    std::size_t start = pos_;
    skip_spaces();
    if (peek() != '#') {
        pos_ = start;
        return;
    }
    comment();
    element.comma_suffix = Text::borrow(slice(start, pos_));
}

void Parser::inline_table(InlineTable& out) {
    std::size_t open = pos_;
    ++pos_;
    std::size_t gap = pos_;
    skip_spaces();
    if (peek() == '}') {
        out.preamble = Text::borrow(slice(gap, pos_));
        ++pos_;
        return;
    }
    // One key list for all entries; inline tables in the values have lists of their own.
    const std::size_t level = depth_;
    if (inline_keys_.size() <= level) {
        inline_keys_.resize(level + 1);
    }
    for (;;) {
        pos_ = gap;
        std::uint32_t line = next_line(gap);
        dotted_key(inline_keys_[level]);
        // The keys stay put while nested inline tables add levels: only the lists move.
        const std::span<const KeyPart> parts = inline_keys_[level];
        if (peek() != '=') {
            fail(pos_, "expected `=` after a key");
        }
        ++pos_;
        std::size_t value_gap = pos_;
        skip_spaces();
        Entry entry;
        Value& v = entry.item.data.emplace<Value>();
        v.decor.prefix = Text::borrow(slice(value_gap, pos_));
        depth_ += parts.size() - 1;
        if (depth_ > MAX_DEPTH) {
            fail(parts.front().start, too_deep());
        }
        value(v);
        depth_ -= parts.size() - 1;
        std::size_t after = pos_;
        skip_spaces();
        v.decor.suffix = Text::borrow(slice(after, pos_));

        // Walk and create the dotted inline tables leading to the last key.
        std::vector<Entry>* entries = &out.entries;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            Entry* found = index_.find(*entries, *parts[i].text);
            if (!found) {
                found = &index_.add_new(*entries, make_key(parts[i]));
                found->item.data.emplace<Value>().data.emplace<InlineTable>().dotted = true;
                found->position = line;
            } else {
                auto* value = found->item.as_value();
                auto* inner = value ? std::get_if<InlineTable>(&value->data) : nullptr;
                if (!inner || !inner->dotted) {
                    fail(parts[i].start, "key " + quoted(*parts[i].text) + " is already defined");
                }
            }
            entries = &std::get<InlineTable>(found->item.as_value()->data).entries;
        }
        const KeyPart& last = parts.back();
        if (index_.find(*entries, *last.text)) {
            fail(last.start, "key " + quoted(*last.text) + " is defined twice");
        }
        entry.key = make_key(last);
        entry.key.decor.prefix = Text::borrow(parts.front().before);
        entry.key.decor.suffix = Text::borrow(last.after);
        if (parts.size() > 1) {
            entry.dotted_repr = Text::borrow(slice(parts.front().start, last.start));
        }
        entry.position = line;
        index_.add(*entries, std::move(entry));

        if (peek() == ',') {
            ++pos_;
            gap = pos_;
            skip_spaces();
            if (peek() == '}') {
                fail(pos_, "an inline table cannot end with `,`");
            }
            continue;
        }
        if (peek() == '}') {
            ++pos_;
            shrink_inline(out);
            return;
        }
        if (at_end() || peek() == '\n' || peek() == '\r') {
            fail(open, "unterminated inline table (it must end on its own line)");
        }
        fail(pos_, "expected `,` or `}` after a value in an inline table");
    }
}

Table& Parser::section_for_header(const std::pmr::vector<KeyPart>& parts, bool array,
                                  std::size_t start) {
    Table* table = &doc_->root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        Entry* found = index_.find(table->entries, *parts[i].text);
        if (!found) {
            found = &index_.add_new(table->entries, make_key(parts[i]));
            found->item.data.emplace<Table>().implicit = true;
        }
        if (auto* inner = found->item.as_table()) {
            table = inner;
        } else if (auto* tables = found->item.as_array_of_tables()) {
            table = &tables->tables.back();
        } else {
            fail(parts[i].start, "key " + quoted(*parts[i].text) + " is already a value");
        }
    }
    const KeyPart& last = parts.back();
    Entry* found = index_.find(table->entries, *last.text);
    if (array) {
        if (!found) {
            found = &index_.add_new(table->entries, make_key(last));
            found->item.data.emplace<ArrayOfTables>();
        }
        auto* tables = found->item.as_array_of_tables();
        if (!tables) {
            fail(start,
                 "key " + quoted(*last.text) + " is already defined, not as an array of tables");
        }
        tables->tables.emplace_back();
        return tables->tables.back();
    }
    if (!found) {
        return index_.add_new(table->entries, make_key(last)).item.data.emplace<Table>();
    }
    auto* existing = found->item.as_table();
    if (!existing || !existing->implicit || existing->dotted) {
        fail(start, "table " + quoted(*last.text) + " is defined twice");
    }
    existing->implicit = false;
    return *existing;
}

void Parser::shrink_inline(InlineTable& table) {
    index_.shrink(table.entries);
    for (auto& entry : table.entries) {
        auto* value = entry.item.as_value();
        auto* inner = value ? std::get_if<InlineTable>(&value->data) : nullptr;
        if (inner && inner->dotted) {
            shrink_inline(*inner);
        }
    }
}

void Parser::header(Text prefix) {
    // The root takes the entries of top-level tables after its own lines, so it is given back
    // its spare room only at the end.
    if (section_ != &doc_->root) {
        index_.shrink(section_->entries);
    }
    std::size_t start = pos_;
    bool array = peek(1) == '[';
    pos_ += array ? 2 : 1;
    std::size_t inner = pos_;
    skip_spaces();
    std::pmr::vector<KeyPart>& parts = line_parts_;
    dotted_key(parts);
    std::size_t inner_end = pos_;
    if (array ? !starts_with("]]") : peek() != ']') {
        fail(pos_, array ? "expected `]]` at the end of the header"
                         : "expected `]` at the end of the header");
    }
    pos_ += array ? 2 : 1;
    if (parts.size() > MAX_DEPTH) {
        fail(inner, too_deep());
    }
    section_depth_ = parts.size();
    Table& table = section_for_header(parts, array, start);
    table.position = next_line(start);
    table.header_repr = Text::borrow(slice(inner, inner_end));
    std::size_t suffix_start = pos_, suffix_end = 0;
    table.line_end = end_of_line(suffix_end);
    table.decor.suffix = Text::borrow(slice(suffix_start, suffix_end));
    table.decor.prefix = std::move(prefix);
    section_ = &table;
    if (table.entries.capacity() == 0) {
        if (std::size_t lines = lines_ahead(); lines > 0) {
            table.entries.reserve(lines);
        }
    }
}

void Parser::key_value(Text prefix) {
    std::uint32_t line = next_line(pos_);
    std::size_t key_start = pos_;
    std::pmr::vector<KeyPart>& parts = line_parts_;
    dotted_key(parts);
    if (peek() != '=') {
        auto where = describe_here();
        fail(pos_, where.empty() ? std::string("expected `=` after a key")
                                 : "expected `=` after a key, found " + std::string(where));
    }
    ++pos_;
    std::size_t value_gap = pos_;
    skip_spaces();
    std::size_t value_start = pos_;
    depth_ = section_depth_ + parts.size() - 1;
    if (depth_ > MAX_DEPTH) {
        fail(key_start, too_deep());
    }

    // The entry's place is found before its value is read, so that the value is read straight
    // into it. A key that cannot go there is reported only after the value and the rest of the
    // line were read, as errors in those come first.
    Table* table = section_;
    std::optional<Failure> misplaced;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        Entry* found = index_.find(table->entries, *parts[i].text);
        if (!found) {
            found = &index_.add_new(table->entries, make_key(parts[i]));
            auto& dotted = found->item.data.emplace<Table>();
            dotted.implicit = true;
            dotted.dotted = true;
            found->position = line;
        }
        auto* inner = found->item.as_table();
        if (!inner || !inner->dotted) {
            misplaced =
                Failure{parts[i].start, "key " + quoted(*parts[i].text) + " is already defined"};
            break;
        }
        table = inner;
    }
    KeyPart& last = parts.back();
    if (!misplaced && index_.find(table->entries, *last.text)) {
        misplaced = Failure{last.start, "key " + quoted(*last.text) + " is defined twice"};
    }
    if (misplaced) {
        Value unplaced;
        value(unplaced);
        std::size_t suffix_end = 0;
        end_of_line(suffix_end);
        throw std::move(*misplaced);
    }
    Entry& entry = index_.add_new(table->entries, take_key(last));
    Value& v = entry.item.data.emplace<Value>();
    v.decor.prefix = Text::borrow(slice(value_gap, value_start));
    value(v);
    depth_ = 0;
    std::size_t suffix_start = pos_, suffix_end = 0;
    LineEnd line_end = end_of_line(suffix_end);
    v.decor.suffix = Text::borrow(slice(suffix_start, suffix_end));
    entry.key.decor.prefix = std::move(prefix);
    entry.key.decor.suffix = Text::borrow(last.after);
    if (parts.size() > 1) {
        entry.dotted_repr = Text::borrow(slice(key_start, last.start));
    }
    entry.line_end = line_end;
    entry.position = line;
}

void Parser::document(Document& out) {
    doc_ = &out;
    section_ = &out.root;
    if (starts_with("\xEF\xBB\xBF")) {
        pos_ = 3;
        out.byte_order_mark = true;
    }
    if (std::size_t entries = lines_ahead() + top_level_headers(); entries > 0) {
        out.root.entries.reserve(entries);
    }
    std::size_t gap = pos_; // start of the text that belongs in front of the next item
    while (!at_end()) {
        skip_spaces();
        if (at_end()) {
            break;
        }
        char c = peek();
        if (c == '#') {
            comment();
            if (!at_end() && !newline()) {
                fail(pos_, "a carriage return must be followed by a line feed");
            }
            continue;
        }
        if (newline()) {
            continue;
        }
        if (c == '\r') {
            fail(pos_, "a carriage return must be followed by a line feed");
        }
        Text prefix = Text::borrow(slice(gap, pos_));
        if (c == '[') {
            header(std::move(prefix));
        } else {
            key_value(std::move(prefix));
        }
        gap = pos_;
    }
    index_.shrink(section_->entries);
    if (section_ != &out.root) {
        index_.shrink(out.root.entries);
    }
    out.trailing = Text::borrow(slice(gap, src_.size()));
}

// Column in characters: UTF-8 continuation bytes do not count.
ParseError locate(std::string_view text, std::size_t offset, std::string message) {
    offset = std::min(offset, text.size());
    ParseError error;
    error.message = std::move(message);
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++error.line;
            line_start = i + 1;
        }
    }
    error.column = 1;
    for (std::size_t i = line_start; i < offset; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++error.column;
        }
    }
    return error;
}

} // namespace

namespace detail {

std::optional<std::vector<std::string>> decode_key_path(std::string_view text, bool trailing_dot) {
    return Parser(text).key_path(trailing_dot);
}

} // namespace detail

std::string ParseError::text() const {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

namespace {

std::optional<ParseError> check_utf8(std::string_view text) {
    std::size_t bad = textkit::find_invalid(text);
    if (bad != std::string_view::npos) {
        return locate(text, bad, std::string(NOT_UTF8_MESSAGE));
    }
    return std::nullopt;
}

// `source` is valid UTF-8.
std::expected<Document, ParseError> parse_source(std::shared_ptr<const std::string> source) {
    const std::string_view text = *source;
    std::expected<Document, ParseError> result; // read in place: a document is large to move
    try {
        Parser(text).document(*result);
        result->source = std::move(source);
    } catch (const Failure& failure) {
        result = std::unexpected(locate(text, failure.offset, failure.message));
    }
    return result;
}

} // namespace

std::expected<Document, ParseError> parse(std::string_view text) {
    if (auto error = check_utf8(text)) {
        return std::unexpected(std::move(*error)); // text that is refused is not copied
    }
    return parse_source(std::make_shared<const std::string>(text));
}

std::expected<Document, ParseError> parse_owned(std::string text) {
    if (auto error = check_utf8(text)) {
        return std::unexpected(std::move(*error));
    }
    return parse_source(std::make_shared<const std::string>(std::move(text)));
}

} // namespace tomldoc

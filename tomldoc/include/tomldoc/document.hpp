// A TOML document that keeps every byte of its source: keys, values and tables carry their raw
// spelling and the text around them (decor), so that writing the document back reproduces the
// input exactly where nothing was edited, and edited or new parts in a plain default form.
//
// The model is plain data. Callers navigate and edit it directly; the functions below cover the
// edits that need care (renaming, changing between table forms, replacing a value's content).
// The texts of a parsed document borrow the bytes of its source (see text.hpp): parts moved out
// of a document stay valid while it lives; copies are independent.
#pragma once

#include "tomldoc/datetime.hpp"
#include "tomldoc/text.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tomldoc {

// A decor text is either absent (write the default form) or present, possibly empty (write
// exactly this text). The difference matters: an empty prefix writes nothing where the default
// would write spacing.
using DecorText = Text;

struct Decor {
    DecorText prefix; // text before the item: blank lines, comment lines, indentation
    DecorText suffix; // text after it on the same line: spacing and a comment (no line break)
    friend bool operator==(const Decor&, const Decor&) = default;
};

// How a line that holds a `key = value` pair or a table header ends. The line break is not part
// of any decor text, so that a suffix can be rewritten without touching it.
enum class LineEnd : std::uint8_t {
    lf,   // "\n"; also the form for new lines
    crlf, // "\r\n"
    none, // the last line of a text without a final line break
};

struct Key {
    Text text; // decoded key, without quotes; always present
    Text repr; // spelling as written (bare, "basic" or 'literal'); absent: default form (bare
               // when possible, else a basic string)
    // For `key = value`: prefix is the line's leading text (comments above, indentation),
    // suffix the spacing before "=". For the key of a table, an array of tables or a dotted
    // table: absent when read (the spacing inside a header stays in Table::header_repr); a
    // prefix given to it is written above the first header, or above the first line of a table
    // without a header of its own. Inside an inline table: the spacing around the key.
    Decor decor;
    friend bool operator==(const Key&, const Key&) = default;
};

struct Entry;
struct Value;

struct Array {
    std::vector<Value> values;
    bool trailing_comma = false;
    Text trailing; // text after the last value (and its comma) before "]"; absent: none
};

struct InlineTable {
    std::vector<Entry> entries; // every entry's item is a value (or a dotted inline table)
    Text preamble;              // text after "{" when there are no entries; absent: none
    bool dotted = false;        // exists only through dotted keys such as `{ a.b = 1 }`
};

using ValueData =
    std::variant<std::string, std::int64_t, double, bool, DateTime, Array, InlineTable>;

struct Value {
    ValueData data;
    Text repr; // spelling as written for scalars; absent: default form
    // After "=": prefix the spacing before the value, suffix the spacing and comment after it
    // (to the line break, which is not included). In an array: prefix the text after "[" or
    // the previous ",", suffix the text before the next "," or "]" (line breaks and comments).
    Decor decor;
    // In an array, for an element that a "," follows: the text after that "," when the rest of
    // its line is spacing and a comment (that text, without the line break). Such a comment
    // stands beside this element, so it stays with it when elements are added or removed.
    // Absent: the text after the "," belongs to the next element's prefix (or the array's
    // trailing text). Written after the "," (or after the suffix when no "," follows any more),
    // and always followed by a line break.
    Text comma_suffix;

    // Replaces the content and forgets the old spelling, keeping the decor and comma suffix.
    void assign(ValueData content);
};

struct Table {
    std::vector<Entry> entries; // document order
    Decor decor;                // header `[a.b]`: prefix before "[", suffix after "]"
    bool implicit = false; // no header of its own: exists only through sub-tables or dotted keys
    bool dotted = false;   // created by dotted keys (`a.b = 1`), written as part of its parent
    // Order of its header among all headers and key/value lines. Absent (new tables): after
    // its parent's header and after the header before it in the tree, so a new table is
    // written after the existing ones but inside the element of an array of tables it is in.
    std::optional<std::uint32_t> position;
    // The header's text between the brackets as written (`[ a . "b" ]` keeps ` a . "b" `). It
    // is used only while it still spells the table's path, so renaming any key on the path
    // makes the writer fall back to the default form.
    Text header_repr;
    LineEnd line_end = LineEnd::lf; // after the header line
};

struct ArrayOfTables {
    std::vector<Table> tables; // each `[[name]]` header in order; each table's decor is its header
};

// An empty placeholder (`std::monostate`), a value, a table or an array of tables.
struct Item {
    std::variant<std::monostate, Value, Table, ArrayOfTables> data;

    bool is_none() const { return std::holds_alternative<std::monostate>(data); }
    Value* as_value() { return std::get_if<Value>(&data); }
    const Value* as_value() const { return std::get_if<Value>(&data); }
    Table* as_table() { return std::get_if<Table>(&data); }
    const Table* as_table() const { return std::get_if<Table>(&data); }
    ArrayOfTables* as_array_of_tables() { return std::get_if<ArrayOfTables>(&data); }
    const ArrayOfTables* as_array_of_tables() const { return std::get_if<ArrayOfTables>(&data); }
};

struct Entry {
    Key key;
    Item item;
    // For an entry of a dotted table: the leading keys of its line as written, up to the entry's
    // own key (`a . ` in `a . b = 1`). Used only while it still spells the dotted tables the
    // entry sits in; otherwise they are written in the default form.
    Text dotted_repr;
    LineEnd line_end = LineEnd::lf; // after a `key = value` line (not used in inline tables)
    // Order among all headers and key/value lines of the document, so that lines of different
    // dotted tables keep their interleaving; absent: after the lines that have one (new entries).
    std::optional<std::uint32_t> position;
};

// Defined here because moving a ValueData needs the complete Entry.
inline void Value::assign(ValueData content) {
    data = std::move(content);
    repr.reset();
}

struct Document {
    // The parsed text, whose bytes the document's texts borrow; shared by copies.
    std::shared_ptr<const std::string> source;
    Table root;
    DecorText trailing;           // everything after the last item
    bool byte_order_mark = false; // the text starts with U+FEFF, written first whatever changes
};

// The message of the ParseError for a text that is not UTF-8, which `parse` checks before
// anything else: a caller that tells this case apart needs no check of its own.
inline constexpr std::string_view NOT_UTF8_MESSAGE = "the text is not valid UTF-8";

struct ParseError {
    std::size_t line = 1;   // 1-based
    std::size_t column = 1; // 1-based, in characters
    std::string message;    // what was wrong, for example "expected `=` after a key"
    // One line: "line 3, column 7: expected `=` after a key".
    std::string text() const;
};

// How deep `parse` reads: tables, arrays and inline tables nested deeper are an error rather than
// a stack overflow. Every level counts: each key of a header or a dotted key, and each array or
// inline table. An edit that would nest a document deeper makes a text that cannot be read back.
inline constexpr std::size_t MAX_NESTING = 256;

// Told how much memory a document takes while `parse` makes it, so that a caller that reads many
// documents at once can hold a reading back, or stop it, before it takes more than it may. The
// figures count the heap blocks that the document and the reader's own lists hold (each with the
// allocator's overhead) and the text: what the reading really takes, which for a text of small
// values is many times its length.
class ReadMeter {
  public:
    virtual ~ReadMeter() = default;
    // While reading: the document and the reader's lists now take `bytes`, at least
    // READ_METER_STEP more than when last told. It may wait before it returns; false stops the
    // reading, which then fails with READ_STOPPED_MESSAGE.
    virtual bool grown(std::size_t bytes) = 0;
    // Once a reading succeeded: what the document alone takes, now that the reader's lists are
    // gone.
    virtual void read(std::size_t document_bytes) = 0;
};
inline constexpr std::size_t READ_METER_STEP = std::size_t{256} << 10;
inline constexpr std::string_view READ_STOPPED_MESSAGE = "the reading was stopped";

// Parses UTF-8 text as a TOML 1.0.0 document, nested at most MAX_NESTING deep; with a meter, it
// is told of the memory taken as the document is made.
[[nodiscard]] std::expected<Document, ParseError> parse(std::string_view text,
                                                        ReadMeter* meter = nullptr);
// The same, keeping `text` itself as the document's source instead of a copy of it.
[[nodiscard]] std::expected<Document, ParseError> parse_owned(std::string text,
                                                              ReadMeter* meter = nullptr);

// Writes the document: byte-identical to the parsed input where nothing was changed.
std::string to_string(const Document& document);

// Finds a key among a table's entries (first match, byte for byte); nullptr when absent.
Item* find(Table& table, std::string_view key);
const Item* find(const Table& table, std::string_view key);
Item* find(InlineTable& table, std::string_view key);
const Item* find(const InlineTable& table, std::string_view key);
// Finds a key inside an item that is a table or an inline-table value; nothing in any other item.
Item* find(Item& container, std::string_view key);
const Item* find(const Item& container, std::string_view key);

// The text of a string value, or nullptr for any other item.
const std::string* as_string(const Item& item);

// How many levels of tables, arrays and inline tables an item or a value is, itself included, as
// `parse` counts them: 0 for a scalar, 1 for an empty table or array, 2 for a table holding an
// array. An item put under a key of a table or inline table that is `depth` levels deep (the
// root 0), or a value put into an array that is, can be read back when depth + nesting(it) is at
// most MAX_NESTING.
std::size_t nesting(const Item& item);
std::size_t nesting(const Value& value);

// Table edits. Each returns whether the document changed. `insert` refuses an existing key and
// appends the new one in the default form; `rename` keeps the entry's place, decor and item and
// writes the new key in the default form.
bool insert(Table& table, std::string key, Item item);
bool insert(InlineTable& table, std::string key, Value value);
bool remove(Table& table, std::string_view key);
bool remove(InlineTable& table, std::string_view key);
bool rename(Table& table, std::string_view old_key, std::string new_key);
bool rename(InlineTable& table, std::string_view old_key, std::string new_key);

// Conversions between the two table forms, keeping the entries in order. The results carry no
// decor of their own; the caller moves comments as it needs to.
InlineTable to_inline_table(Table table);
Table to_table(InlineTable table);

// The same conversions done on an entry of `table` in place, so that the entry keeps its place
// among its siblings and the comments above it move along: a table turned inline is put back under
// its key in the default form with a copy of the header's prefix as the key's prefix; an inline
// table turned into a table gets a copy of its key's prefix as its header's prefix, and its key
// the default form. False, changing nothing, when the key is missing or not of that form.
bool table_to_inline_table(Table& table, std::string_view key);
bool inline_table_to_table(Table& table, std::string_view key);

// A key written in its default form: bare when it consists only of ASCII letters, digits, "_"
// and "-" (and is not empty), otherwise a basic string with escapes.
std::string default_key_repr(std::string_view key);
// The same, appended to `out`.
void append_default_key_repr(std::string& out, std::string_view key);

// A text written as a TOML basic string: between double quotes, with `"`, backslash, \b, \t,
// \n, \f and \r escaped and every other control character written as \u followed by four
// upper-case hexadecimal digits.
std::string basic_string_repr(std::string_view text);

} // namespace tomldoc

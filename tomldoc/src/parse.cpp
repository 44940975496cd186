// The TOML reader. One pass over the text builds the document and records, for every piece, the
// exact text around it, so that writing the document back gives the same bytes. This file reads
// the structure (lines, comments, keys, headers, key/value lines, arrays and inline tables) and
// holds the entry points; strings are read in parse_strings.cpp, numbers and date-times in
// parse_numbers.cpp, and parse_detail.hpp declares the reader they share. Errors are thrown
// inside the reader only and turned into a ParseError at the entry points.
#include "parse_detail.hpp"
#include "textkit/utf8.hpp"

#include <algorithm>
#include <memory>
#include <span>

namespace tomldoc {
namespace detail {

// Gives the phrase that simple_key, scalar and key_value put after "found" in their messages. An
// ordinary character gives an empty view, and the caller then says only what it expected; a lone
// carriage return falls in that group too.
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

// Counts lines that are neither blank nor comments, up to a line that starts with `[`. For "a =
// 1\n\n# note\nb = 2\n[t]" the answer is 2. It walks with its own offset and leaves pos_ alone.
// header() must consume its own line first, or the count would stop at once on that line's
// bracket.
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
        // Only spacing may stand between the line's start and the bracket, so the `[` of `x = [1]`
        // is passed over. The second bracket of `[[x]]` is found by the search too, but drops out
        // here because a `[` precedes it.
        std::size_t line = at;
        while (line > 0 && is_space(src_[line - 1])) {
            --line;
        }
        if ((line > 0 && src_[line - 1] != '\n') || (at + 1 < src_.size() && src_[at + 1] == '[')) {
            continue;
        }
        std::size_t end = at + 1;
        // Stopping at a dot leaves `[a.b]` uncounted: its root entry `a` may already be there from
        // another header, and counting it would inflate the hint.
        while (end < src_.size() && src_[end] != ']' && src_[end] != '.' && src_[end] != '\n') {
            ++end;
        }
        if (end < src_.size() && src_[end] == ']') {
            ++count;
        }
    }
    return count;
}

// `kind` is written only when a break is consumed, so end_of_line can preset it to none for the
// end of the text. A carriage return without a line feed is not a break and stays unread.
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

void Parser::comment() {
    // At "#": the comment runs to the line break, which is left in place.
    ++pos_;
    // A comment has no closing character, so DEL fills both stop arguments. The skip may halt well
    // before the comment's end, for instance at a tab, and the loop below then decides byte by
    // byte what is allowed.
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

// Stops at the first thing that is not spacing, a comment or a line break. A comment leaves its
// break for newline(), so one round covers one line, and a comment that ends the text leaves the
// loop as well.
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
    // Taken before the break is consumed: the suffix holds spacing and comment only, while the
    // break itself is kept as the returned LineEnd. A caller that sliced up to pos_ afterwards
    // would store the break twice.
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
        // Without this test `"""` would be read as the empty key `""` followed by a stray quote,
        // and the message would be about the wrong thing.
        if (starts_with("\"\"\"")) {
            fail(pos_, "a key cannot be a multi-line string");
        }
        std::string text;
        // An escape is spelled with more bytes than it stands for, so comparing lengths is enough
        // to detect one. `"ab"` spans 4 bytes and decodes to 2, so it is borrowed; `"a\tb"` spans
        // 6 and decodes to 3, so the decoded text is stored instead.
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

// Leaves pos_ on the first character after the key and its spacing that is not a dot; the caller
// checks that it is `=` or `]`. For ` a . b ` the parts are `a` and `b`, each with one space
// before and after. There is at least one part on return, so callers may use front() and back()
// freely.
void Parser::dotted_key(std::pmr::vector<KeyPart>& parts) {
    parts.clear();
    // Growing one by one from nothing would leave the smaller buffers behind in the scratch
    // memory, which does not reuse them before the parse ends.
    if (parts.capacity() == 0) {
        parts.reserve(4);
    }
    std::size_t before = pos_;
    skip_spaces();
    for (;;) {
        // This reference holds only until the next round, as a further emplace_back may move the
        // parts.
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

// With `trailing_dot` the text must be empty or end in a dot, otherwise it must end in a key. So
// `a.b` gives {a, b} without the flag and nothing with it, while `a.` gives {a} only with it. The
// keys are copied into strings because the parts may borrow from the text, and syntax errors come
// back as nullopt rather than as an exception.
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
        made_string(text);
    } else if (c == '\'') {
        made_string(out.data.emplace<std::string>(starts_with("'''") ? multiline_literal_string()
                                                                     : literal_string()));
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
    out.repr = borrow(slice(start, pos_));
}

void Parser::value(Value& out) {
    char c = peek();
    if (c == '[' || c == '{') {
        // Only arrays and inline tables add a level; a scalar fits at any depth already reached.
        // The count is not restored on failure, since a Failure ends the whole parse. array() and
        // inline_table() use the raised depth_ to index their working lists, so a nested one never
        // shares a list with the one around it.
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

// Elements collect in the stack for this level and move to `out` when the bracket closes. The
// stack is looked up by index each time, because a nested array may resize elements_ and move the
// stacks. `[1, 2,]` ends in the first `]` branch with trailing_comma set, and `[1, 2]` in the
// second with it cleared.
void Parser::array(Array& out) {
    std::size_t open = pos_;
    ++pos_;
    std::size_t level = depth_;
    if (elements_.size() <= level) {
        elements_.resize(level + 1);
    }
    auto finish = [&] {
        // The list is made before the elements leave their blocks: both are there at once.
        out.values.reserve(elements_[level].size());
        footprint_.document += buffer_bytes(out.values);
        // The meter is told here, while the blocks and the final list are both counted, so that it
        // sees the peak. After the move the larger blocks are released and the total drops.
        tell_meter(pos_);
        elements_[level].move_into(out.values, footprint_);
    };
    for (;;) {
        std::size_t gap = pos_;
        skip_blank_lines_and_comments();
        if (peek() == ']') {
            // Reached for an empty array or after a trailing comma. The text before the bracket
            // then belongs to no element and is kept on the array itself.
            out.trailing = borrow(slice(gap, pos_));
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
        // The element stays put while nested arrays add levels.
        tell_meter(pos_);
        Value& element = elements_[level].push(footprint_);
        element.decor.prefix = borrow(slice(gap, pos_));
        value(element);
        std::size_t after = pos_;
        skip_blank_lines_and_comments();
        element.decor.suffix = borrow(slice(after, pos_));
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

// In `1, # one` the comment belongs to the 1, not to the element below it. When no comment
// follows, pos_ goes back so that the spacing becomes part of the next element's prefix or of the
// array's trailing text.
void Parser::beside_after_comma(Value& element) {
    std::size_t start = pos_;
    skip_spaces();
    if (peek() != '#') {
        pos_ = start;
        return;
    }
    comment();
    element.comma_suffix = borrow(slice(start, pos_));
}

// Each entry is read whole into a local Entry and only then placed, so an error in the value is
// reported before a key clash. `{ a.b = 1, a.c = 2 }` makes one dotted table `a` with two entries,
// while `{ a = {}, a.b = 1 }` fails, since `a` was closed by its own braces.
void Parser::inline_table(InlineTable& out) {
    std::size_t open = pos_;
    ++pos_;
    std::size_t gap = pos_;
    skip_spaces();
    if (peek() == '}') {
        out.preamble = borrow(slice(gap, pos_));
        ++pos_;
        return;
    }
    // One key list for all entries; inline tables in the values have lists of their own.
    const std::size_t level = depth_;
    if (inline_keys_.size() <= level) {
        inline_keys_.resize(level + 1);
    }
    for (;;) {
        // Goes back over the spacing so that dotted_key records it as the first part's `before`,
        // which becomes the entry's prefix below.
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
        v.decor.prefix = borrow(slice(value_gap, pos_));
        // Each dotted key before the last is a table of its own, so `a.b.c` adds two levels while
        // its value is read. The check stands here because value() makes none for a scalar. The
        // same amount comes off afterwards, ready for the next entry.
        depth_ += parts.size() - 1;
        if (depth_ > MAX_DEPTH) {
            fail(parts.front().start, too_deep());
        }
        value(v);
        depth_ -= parts.size() - 1;
        std::size_t after = pos_;
        skip_spaces();
        v.decor.suffix = borrow(slice(after, pos_));

        // Walk and create the dotted inline tables leading to the last key.
        std::vector<Entry>* entries = &out.entries;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            Entry* found = index_.find(*entries, *parts[i].text);
            if (!found) {
                found = &index_.add_new(*entries, make_key(parts[i]), 1);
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
        entry.key.decor.prefix = borrow(parts.front().before);
        entry.key.decor.suffix = borrow(last.after);
        if (parts.size() > 1) {
            // Covers everything up to the last key: for `a . b` this is `a . `, and `b` keeps its
            // own spelling in entry.key.
            entry.dotted_repr = borrow(slice(parts.front().start, last.start));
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

// Walks from the root, making implicit tables for missing keys, and returns the table that the
// header opens. A key that holds an array of tables leads into its newest table, so `[a.b]` after
// two `[[a]]` goes into the second. The new table may cause a list to grow and move its
// neighbours, so table pointers taken before the call cannot be relied on.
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
            // back() is valid because an ArrayOfTables made below gets its first table in the same
            // call.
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
        // The size is taken before the append so that resized() can swap the old buffer's bytes
        // for the new one's.
        const std::size_t bytes = buffer_bytes(tables->tables);
        tables->tables.emplace_back();
        footprint_.resized(bytes, tables->tables);
        return tables->tables.back();
    }
    if (!found) {
        return index_.add_new(table->entries, make_key(last)).item.data.emplace<Table>();
    }
    auto* existing = found->item.as_table();
    // A header may claim a table only once, and only one that longer headers implied: `[a.b]` then
    // `[a]` is fine, a second `[a]` is not. Tables made by dotted keys are implicit as well, so
    // they need the extra test to be refused.
    if (!existing || !existing->implicit || existing->dotted) {
        fail(start, "table " + quoted(*last.text) + " is defined twice");
    }
    existing->implicit = false;
    return *existing;
}

// KeyIndex::shrink follows only dotted tables of the Table kind, so dotted inline tables are
// visited here. Inline tables with braces of their own were shrunk when they closed.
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
    // Key/value lines start their depth from this figure: under `[a.b]` it is 2, so the array in
    // `c.d = [1]` is at depth 4.
    section_depth_ = parts.size();
    Table& table = section_for_header(parts, array, start);
    table.position = next_line(start);
    table.header_repr = borrow(slice(inner, inner_end));
    std::size_t suffix_start = pos_, suffix_end = 0;
    table.line_end = end_of_line(suffix_end);
    table.decor.suffix = borrow(slice(suffix_start, suffix_end));
    table.decor.prefix = std::move(prefix);
    section_ = &table;
    // A table that longer headers already gave entries keeps its buffer. No room is reserved when
    // no lines follow, so an empty table costs no block.
    if (table.entries.capacity() == 0) {
        if (std::size_t lines = lines_ahead(); lines > 0) {
            index_.reserve(table.entries, lines);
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
        // Tables made on the way stay in the document even if a later key turns out misplaced.
        // That does no harm, as the throw below makes parse_source drop the document.
        Entry* found = index_.find(table->entries, *parts[i].text);
        if (!found) {
            found = &index_.add_new(table->entries, make_key(parts[i]), 1);
            auto& dotted = found->item.data.emplace<Table>();
            dotted.implicit = true;
            dotted.dotted = true;
            found->position = line;
        }
        auto* inner = found->item.as_table();
        // Dotted keys may extend only tables that dotted keys made. After `[a.b]` and `[a]`, the
        // line `b.c = 1` is refused because `b` was opened by a header.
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
        // A throwaway value takes the text; if it or the rest of the line is malformed, that
        // Failure leaves first and `misplaced` is never thrown.
        Value unplaced;
        value(unplaced);
        std::size_t suffix_end = 0;
        end_of_line(suffix_end);
        throw std::move(*misplaced);
    }
    // take_key moves the text out of `last`, so only its offsets and spacing may be used from here
    // on. The reference to the entry stays valid during value(), which fills only this entry and
    // adds nothing to the table's own list.
    Entry& entry = index_.add_new(table->entries, take_key(last));
    Value& v = entry.item.data.emplace<Value>();
    v.decor.prefix = borrow(slice(value_gap, value_start));
    value(v);
    depth_ = 0;
    std::size_t suffix_start = pos_, suffix_end = 0;
    LineEnd line_end = end_of_line(suffix_end);
    v.decor.suffix = borrow(slice(suffix_start, suffix_end));
    entry.key.decor.prefix = std::move(prefix);
    entry.key.decor.suffix = borrow(last.after);
    if (parts.size() > 1) {
        entry.dotted_repr = borrow(slice(key_start, last.start));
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
    // The root holds its own lines and also one entry for each top-level table, hence the sum.
    if (std::size_t entries = lines_ahead() + top_level_headers(); entries > 0) {
        index_.reserve(out.root.entries, entries);
    }
    std::size_t gap = pos_; // start of the text that belongs in front of the next item
    // Blank lines and comments go round the loop without moving `gap`, so they pile up in the
    // prefix of the next header or key/value line. With "# x\n\na = 1" the prefix of `a` is "#
    // x\n\n". header() and key_value() consume their own line break, so `gap` restarts at the next
    // line.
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
        Text prefix = borrow(slice(gap, pos_));
        if (c == '[') {
            header(std::move(prefix));
        } else {
            key_value(std::move(prefix));
        }
        gap = pos_;
    }
    // The current section goes first: shrinking the root may move its entries, and section_ points
    // to a table held below them.
    index_.shrink(section_->entries);
    if (section_ != &out.root) {
        index_.shrink(out.root.entries);
    }
    // Blank lines and comments after the last item have no item to precede, so they are kept on
    // the document. In a text without any items this is the whole text after the byte order mark.
    out.trailing = borrow(slice(gap, src_.size()));
}

std::optional<std::vector<std::string>> decode_key_path(std::string_view text, bool trailing_dot) {
    return Parser(text).key_path(trailing_dot);
}

} // namespace detail

std::string ParseError::text() const {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

namespace {

using detail::Failure;
using detail::Parser;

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

std::optional<ParseError> check_utf8(std::string_view text) {
    std::size_t bad = textkit::find_invalid(text);
    if (bad != std::string_view::npos) {
        return locate(text, bad, std::string(NOT_UTF8_MESSAGE));
    }
    return std::nullopt;
}

// What a shared copy of a text of `size` bytes takes: one block for the control block and the
// string, and the string's bytes when they do not fit in it.
std::size_t source_bytes(std::size_t size) {
    // With a 32-byte std::string the first part is block_bytes(48) = 64. A text of 100 bytes adds
    // block_bytes(101) = 112, so 176 in all.
    return detail::block_bytes(sizeof(std::string) + 16) +
           (size > std::string().capacity() ? detail::block_bytes(size + 1) : 0);
}

// `source` is valid UTF-8.
std::expected<Document, ParseError> parse_source(std::shared_ptr<const std::string> source,
                                                 ReadMeter* meter) {
    // The view refers to the string inside the shared block. Moving the pointer into the document
    // later does not move those bytes, so texts borrowed from them stay valid as long as the
    // document holds `source`.
    const std::string_view text = *source;
    std::expected<Document, ParseError> result; // read in place: a document is large to move
    std::size_t document_bytes = 0;
    try {
        Parser parser(text, meter, source_bytes(text.size()));
        parser.document(*result);
        // Read out while the parser exists; the final report to the meter comes after its scratch
        // lists are gone and so covers the document alone.
        document_bytes = parser.document_bytes();
        result->source = std::move(source);
    } catch (const Failure& failure) {
        // `source` is moved only after a successful read, so `text` can still be used here to find
        // the line. Assigning the error also discards the half-built document.
        result = std::unexpected(locate(text, failure.offset, failure.message));
    }
    if (result && meter != nullptr) {
        meter->read(document_bytes);
    }
    return result;
}

} // namespace

std::expected<Document, ParseError> parse(std::string_view text, ReadMeter* meter) {
    if (auto error = check_utf8(text)) {
        return std::unexpected(std::move(*error)); // text that is refused is not copied
    }
    // The copy frees the caller from keeping its buffer alive while the document borrows from the
    // text; parse_owned avoids it by moving the string in.
    return parse_source(std::make_shared<const std::string>(text), meter);
}

std::expected<Document, ParseError> parse_owned(std::string text, ReadMeter* meter) {
    if (auto error = check_utf8(text)) {
        return std::unexpected(std::move(*error));
    }
    return parse_source(std::make_shared<const std::string>(std::move(text)), meter);
}

} // namespace tomldoc

/*
 * Checks the TOML document model from outside: reading a text, finding and decoding values,
 * editing the tree and writing it back. Most tests follow one path: parse a text, look up or
 * change a part of the tree, then compare the output of `to_string` with an exact string, so a
 * single misplaced space or line break fails. Where an edit or a nesting shape could yield text
 * that no longer reads, the output is often parsed once more. Refused texts are compared by their
 * full message, including line and column. The later tests look at memory: which keys borrow from
 * the source, what a meter is told while reading, and large tables.
 */
#include "tomldoc/document.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <optional>
#include <vector>

#include <string>
#include <string_view>

namespace {

using tomldoc::Document;
using tomldoc::Item;
using tomldoc::Table;
using tomldoc::Value;

// Records a failure without ending the test when the text is refused, then returns an empty
// `Document`, since there is no value to take from the failed result. The message shows the text
// and the parser's own error. The successful document is moved out, not copied.
Document parsed(std::string_view text) {
    auto document = tomldoc::parse(text);
    EXPECT_TRUE(document) << text << "\n" << (document ? "" : document.error().text());
    return document ? std::move(*document) : Document{};
}

// Looks the key up once and returns a reference, so edits through it change the caller's document.
// A missing key or an item of another kind is recorded as a failure and answered with a static
// table, which keeps the reference valid after the function returns.
Table& table_at(Table& table, std::string_view key) {
    Item* item = tomldoc::find(table, key);
    EXPECT_TRUE(item && item->as_table()) << key;
    static Table none;
    return item && item->as_table() ? *item->as_table() : none;
}

// Works like `table_at`, but for plain values. The static fallback holds whatever a default
// `Value` holds, so a `std::get` for another alternative throws after a failed lookup instead of
// reading through a null pointer.
Value& value_at(Table& table, std::string_view key) {
    Item* item = tomldoc::find(table, key);
    EXPECT_TRUE(item && item->as_value()) << key;
    static Value none;
    return item && item->as_value() ? *item->as_value() : none;
}

// Wraps bare data the way a caller building new content would. Nothing sets decor or spelling
// here, so the tests that insert such an item see the writer's default form.
Item value_item(tomldoc::ValueData data) {
    Value value;
    value.data = std::move(data);
    Item item;
    item.data = std::move(value);
    return item;
}

// Between them these texts cover what a writer could easily normalize away: mixed spacing around
// dots and brackets, CRLF ends, a byte order mark, a missing last line break, dotted keys split by
// another entry, a child header before its parent's, comments inside arrays and unusual number
// spellings.
constexpr std::string_view ROUND_TRIPS[] = {
    "",
    "   \n\n# only a comment",
    "a = 1",
    "a = 1 # no final line break",
    "\xEF\xBB\xBF# with a byte order mark\r\na = 1\r\n",
    "a = 1\r\n# comment\r\n\r\n[t] # header\r\nb = 'x'\r\n",
    "a . b = 1\na.c = 2\n\"a\" .  'd'=3\n",
    "x.a = 1\ny = 2\nx.b = 3\n",
    "[a]\n[b]\nk = 1\n[a.c]\nk = 2\n[a.c.d]\n",
    "[a.b]\n[a]\nk = 1\n",
    "  [ a . \"b c\" ] # spaced\n    k   =   'v'   # spaced too\n",
    "arr = [ # opening\n  1, # one\n  2 # two\n  , 3,\n  # before the end\n]\n",
    "arr = [[1, 2], [\"a\", 'b'], [ ], []]\n",
    "t = { a = 1, b.c = 2, d = 3, b.e = 4 }\n",
    "t = {a=1,b={}}\ne = {   }\n",
    "[[p]]\nn = 1\n[p.q]\nm = 2\n[[p]]\n\n# last\n[[p]]\n",
    "[fruit]\napple.color = 'red'\n[fruit.apple.texture]\nsmooth = true\n",
    "s = \"\"\"\nline \\\n   joined \"\" \"\"\"\"\nl = '''x\r\ny'''\n",
    "n = [0xf_f, 1_000, +1.5e-3, -inf, nan, 1979-05-27 07:32:00Z, 07:32:00.5]\n",
    "a = 1\n\n\n   # trailing comment\n\n",
    "tags = [\r\n  \"alpha\", # first\r\n  \"beta\",\t# second\r\n]\r\n",
    "tags = [1,#x\n2, \n 3]\n",
};

// Runs both entry points over the same texts, because each must keep enough of the source to
// reproduce it. The `ASSERT_TRUE` comes before `*owned` since the result may only be dereferenced
// when it holds a document.
TEST(Document, WritesBackEveryParsedTextByteForByte) {
    for (std::string_view text : ROUND_TRIPS) {
        EXPECT_EQ(tomldoc::to_string(parsed(text)), text);
        auto owned = tomldoc::parse_owned(std::string(text));
        ASSERT_TRUE(owned.has_value()) << text;
        EXPECT_EQ(tomldoc::to_string(*owned), text);
    }
}

// Pins where each byte between tokens is stored. For `  key = 'v'  # beside`, the space before `=`
// is the key's suffix, the space after it is the value's prefix, and the comment is the value's
// suffix. The line break belongs to neither: it is kept as `line_end`, so code that edits a suffix
// must not add one.
TEST(Document, KeepsTheTextAroundKeysValuesAndHeadersWhereTheCommentModelLooks) {
    Document doc = parsed(
        "# top\n\n  key = 'v'  # beside\r\n\n# above header\n[t]  # on header\nx=1\n# end\n");
    auto& entry = doc.root.entries[0];
    EXPECT_EQ(entry.key.decor.prefix, "# top\n\n  ");
    EXPECT_EQ(entry.key.decor.suffix, " ");
    EXPECT_EQ(entry.key.repr, "key");
    const Value& value = *entry.item.as_value();
    EXPECT_EQ(value.decor.prefix, " ");
    EXPECT_EQ(value.decor.suffix, "  # beside");
    EXPECT_EQ(entry.line_end, tomldoc::LineEnd::crlf);

    // A header's prefix holds the whole lines above it, including the blank one, while the comment
    // on the header's own line is the suffix. Text after the last entry has no key or header to
    // lean on, so it goes to `doc.trailing`.
    Table& t = table_at(doc.root, "t");
    EXPECT_EQ(t.decor.prefix, "\n# above header\n");
    EXPECT_EQ(t.decor.suffix, "  # on header");
    EXPECT_FALSE(t.implicit);
    auto& x = t.entries[0];
    EXPECT_EQ(x.key.decor.prefix, "");
    EXPECT_EQ(x.key.decor.suffix, "");
    EXPECT_EQ(x.item.as_value()->decor.prefix, "");
    EXPECT_EQ(doc.trailing, "# end\n");
}

// Separates two flags that are easy to confuse. `a.b = 1` makes `a` both dotted and implicit,
// `[x.y]` makes `x` implicit only, and `y` is neither implied nor missing a header because its own
// header names it.
TEST(Document, RecordsImplicitAndDottedTablesAndArrayElementText) {
    Document doc = parsed("a.b = 1\n[x.y]\n[arr]\nv = [ 1 ,\n 2, ]\n");
    Table& a = table_at(doc.root, "a");
    EXPECT_TRUE(a.dotted);
    EXPECT_TRUE(a.implicit);
    Table& x = table_at(doc.root, "x");
    EXPECT_TRUE(x.implicit);
    EXPECT_FALSE(x.dotted);
    EXPECT_FALSE(table_at(x, "y").implicit);

    // In `[ 1 ,\n 2, ]` the spaces on both sides of `1` are its prefix and suffix, the line break
    // and space after the first comma open the second element, and the space between the last
    // comma and `]` is the array's `trailing`.
    auto& array = std::get<tomldoc::Array>(value_at(table_at(doc.root, "arr"), "v").data);
    ASSERT_EQ(array.values.size(), 2u);
    EXPECT_EQ(array.values[0].decor.prefix, " ");
    EXPECT_EQ(array.values[0].decor.suffix, " ");
    EXPECT_EQ(array.values[1].decor.prefix, "\n ");
    EXPECT_TRUE(array.trailing_comma);
    EXPECT_EQ(array.trailing, " ");
}

// The comma splits the text after an element in two: what comes before it is the element's suffix,
// and a comment on the same line after it is `comma_suffix`. This lets a comment travel with its
// element when elements are removed or moved.
TEST(Document, ACommentAfterAnElementsCommaStaysWithThatElement) {
    Document doc = parsed("tags = [\n"
                          "  \"alpha\", # first tag\n"
                          "  \"beta\",  # second tag\n"
                          "  \"gamma\" , \n"
                          "  # above delta\n"
                          "  \"delta\"\n"
                          "]\n");
    auto& array = std::get<tomldoc::Array>(value_at(doc.root, "tags").data);
    ASSERT_EQ(array.values.size(), 4u);
    EXPECT_EQ(array.values[0].comma_suffix, " # first tag");
    EXPECT_EQ(array.values[1].decor.prefix, "\n  ");
    EXPECT_EQ(array.values[1].comma_suffix, "  # second tag");
    // After `"gamma" ,` there is a space but no comment, so that space becomes the start of the
    // next element's prefix, `" \n  # above delta\n  "`. An empty optional therefore also covers a
    // comma followed by mere spacing.
    EXPECT_FALSE(array.values[2].comma_suffix) << "spacing without a comment is not taken";
    EXPECT_EQ(array.values[3].decor.prefix, " \n  # above delta\n  ");
    EXPECT_FALSE(array.values[3].comma_suffix);
}

// A `comma_suffix` such as ` # one` holds no line break; the break sat in the next element's
// prefix or in `trailing`, and both are taken away here. The writer has to supply one, or the
// following element or the closing bracket would be swallowed by the comment.
TEST(Document, AnEditedArrayStillEndsEveryCommentsLine) {
    Document doc = parsed("a = [1, # one\n  2, # two\n]\n");
    auto& array = std::get<tomldoc::Array>(value_at(doc.root, "a").data);
    array.values.erase(array.values.begin() + 1);
    array.trailing_comma = false;
    array.trailing = "";
    Value three;
    three.data = std::int64_t{3};
    array.values.push_back(three); // default prefix " "
    std::string text = tomldoc::to_string(doc);
    EXPECT_EQ(text, "a = [1, # one\n 3]\n");
    // With `3` gone, the first element is the last one and no trailing comma is asked for, so the
    // comma disappears but the comment stays. The break must now come before `]`.
    array.values.pop_back();
    text = tomldoc::to_string(doc);
    EXPECT_EQ(text, "a = [1 # one\n]\n");
    EXPECT_TRUE(tomldoc::parse(text).has_value());
}

TEST(Document, DecodesValues) {
    Document doc = parsed("s = \"t\\u00e9\\n\"\nl = 'C:\\x'\nh = 0xFF\nf = 6.5e1\n"
                          "b = false\nd = 2024-05-01\nmin = -9223372036854775808\ntiny = 1e-400\n");
    EXPECT_EQ(*tomldoc::as_string(*tomldoc::find(doc.root, "s")), "t\xC3\xA9\n");
    EXPECT_EQ(*tomldoc::as_string(*tomldoc::find(doc.root, "l")), "C:\\x");
    EXPECT_EQ(std::get<std::int64_t>(value_at(doc.root, "h").data), 255);
    EXPECT_EQ(std::get<double>(value_at(doc.root, "f").data), 65.0);
    EXPECT_EQ(std::get<bool>(value_at(doc.root, "b").data), false);
    EXPECT_EQ(tomldoc::to_string(std::get<tomldoc::DateTime>(value_at(doc.root, "d").data)),
              "2024-05-01");
    // The smallest 64-bit integer has a magnitude one above the largest positive one, so a reader
    // that parses the digits first and negates afterwards would overflow. The same digits without
    // the minus sign are refused in `REFUSED`.
    EXPECT_EQ(std::get<std::int64_t>(value_at(doc.root, "min").data), INT64_MIN);
    // A float too small to represent reads as zero, unlike one that is too large: `-1e400` is an
    // error.
    EXPECT_EQ(std::get<double>(value_at(doc.root, "tiny").data), 0.0);
}

// Pairs a text with its complete expected message, so a changed position fails as surely as
// changed wording.
struct Refused {
    std::string_view text;
    std::string_view error;
};

// Columns start at 1 and count characters, not bytes: in `k = "éé\q"` the backslash is the tenth
// byte but column 8. An unterminated string is reported at its opening quote, and a missing value
// one column past the end of the text.
constexpr Refused REFUSED[] = {
    {"a = 1\nb c = 2", "line 2, column 3: expected `=` after a key"},
    {"a = 1\na = 2", "line 2, column 1: key \"a\" is defined twice"},
    {"[t]\n[t]", "line 2, column 1: table \"t\" is defined twice"},
    {"a.b = 1\n[a]", "line 2, column 1: table \"a\" is defined twice"},
    {"a = {}\na.b = 1", "line 2, column 1: key \"a\" is already defined"},
    {"k = \"\xC3\xA9\xC3\xA9\\q\"", "line 1, column 8: unknown escape `\\q` in string"},
    {"k = 'open", "line 1, column 5: unterminated string"},
    {"k = \"\\\t\"", "line 1, column 6: a backslash cannot be followed by U+0009"},
    {"k = \"open\\", "line 1, column 5: unterminated string"},
    {"k = 2024-13-01", "line 1, column 5: bad datetime `2024-13-01`: month 13 is out of range"},
    {"k = 01", "line 1, column 5: bad number `01`"},
    {"k = 9223372036854775808", "line 1, column 5: integer `9223372036854775808` is out of range"},
    {"k = -1e400", "line 1, column 5: float `-1e400` is out of range"},
    {"k = [1 2]", "line 1, column 8: expected `,` or `]` after an array element"},
    {"k = {a = 1,}", "line 1, column 12: an inline table cannot end with `,`"},
    {"k = 1 x", "line 1, column 7: expected the end of the line"},
    {"k = 1\r", "line 1, column 6: a carriage return must be followed by a line feed"},
    {"k = \"\xFF\"", "line 1, column 6: the text is not valid UTF-8"},
    {"k =", "line 1, column 4: expected a value, found the end of the text"},
    {"# \x01", "line 1, column 3: control characters are not allowed in comments"},
    // A key that cannot be placed is reported after errors in its value and line.
    {"a = 1\na = [1 2]", "line 2, column 8: expected `,` or `]` after an array element"},
    {"a = 1\na.b = 1 x", "line 2, column 9: expected the end of the line"},
    {"a = 1\na = 2", "line 2, column 1: key \"a\" is defined twice"},
    {"a = 1\na.b = 2", "line 2, column 1: key \"a\" is already defined"},
};

// Both entry points must give the same message. The `ASSERT_FALSE` guards `error()`, which may
// only be called when there is no document.
TEST(Document, RefusesInvalidTextsNamingLineAndColumn) {
    for (const auto& c : REFUSED) {
        auto document = tomldoc::parse(c.text);
        ASSERT_FALSE(document) << c.text;
        EXPECT_EQ(document.error().text(), c.error) << c.text;
        auto owned = tomldoc::parse_owned(std::string(c.text));
        ASSERT_FALSE(owned) << c.text;
        EXPECT_EQ(owned.error().text(), c.error) << c.text;
    }
}

// Moves one byte through a 40-byte comment, so a scan that takes several bytes at once would be
// caught at a block edge or in its remainder. The line `j = 2` after it gives the comment a real
// line break to stop at.
TEST(Document, LongCommentsAreCheckedForControlCharactersAtEveryOffset) {
    const std::string text(40, 'x');
    for (int code = 0; code < 0x80; ++code) {
        // A line feed would end the comment, and printable characters are ordinary comment text,
        // so both are skipped. `#` is still tried because a second one inside a comment must be
        // accepted.
        if (code == '\n' || (code >= 0x20 && code < 0x7F && code != '#')) {
            continue;
        }
        for (std::size_t at = 0; at < text.size(); ++at) {
            std::string comment = "#" + text;
            // The added 1 steps over the leading `#`, so `at` counts from the first character of
            // the comment's text.
            comment[1 + at] = static_cast<char>(code);
            auto document = tomldoc::parse("k = 1 " + comment + "\nj = 2\n");
            // A carriage return just before the line break is a CRLF line end.
            if (code == '\t' || code == '#' || (code == '\r' && at + 1 == text.size())) {
                EXPECT_TRUE(document) << code << " at " << at;
                continue;
            }
            ASSERT_FALSE(document) << code << " at " << at;
            // `k = 1 ` takes columns 1 to 6 and `#` column 7, so the byte at offset 0 stands in
            // column 8.
            EXPECT_EQ(document.error().text(),
                      "line 1, column " + std::to_string(8 + at) +
                          ": control characters are not allowed in comments")
                << code << " at " << at;
        }
    }
    // Text from U+0080 up and the printable ASCII edges pass, and the comment still ends at
    // its line break.
    const std::string kept = "k = 1 #\x7E \xC2\x80\xC3\xBF\xF0\x9F\x98\x80 ~~~~~~~~ end\nj = 2\n";
    auto document = tomldoc::parse(kept);
    ASSERT_TRUE(document);
    // Finding `j` proves that the comment stopped at its line break; had the scan run on, the
    // second line would have become part of the comment and the text would still round-trip.
    EXPECT_NE(tomldoc::find(document->root, "j"), nullptr);
    EXPECT_EQ(tomldoc::to_string(*document), kept);
}

// Splits a 28-byte string at each character boundary and puts an escape, a closing quote or a
// control character there, the three things at which a run of plain characters must stop.
TEST(Document, LongBasicStringsStopAtQuotesEscapesAndControlsAtEveryOffset) {
    const std::string plain = "abcdefghijklmnopqrstuvwx\xC3\xA9yz";
    for (std::size_t at = 0; at < plain.size(); ++at) {
        // `\xC3` is at offset 24 and `\xA9` at 25, so a split at 25 would leave invalid UTF-8 on
        // both sides and test a different error.
        if (at == 25) {
            continue; // inside the two bytes of U+00E9
        }
        const std::string head = plain.substr(0, at), tail = plain.substr(at);
        auto escaped = tomldoc::parse("k = \"" + head + "\\n\\\"" + tail + "\"\n");
        ASSERT_TRUE(escaped) << at;
        EXPECT_EQ(*tomldoc::as_string(*tomldoc::find(escaped->root, "k")), head + "\n\"" + tail);
        // The rest of the string moves into a comment, so a scan that missed the closing quote
        // would return a longer value than `head`.
        auto quoted = tomldoc::parse("k = \"" + head + "\" # " + tail + "\n");
        ASSERT_TRUE(quoted) << at;
        EXPECT_EQ(*tomldoc::as_string(*tomldoc::find(quoted->root, "k")), head);
        for (char control : {'\x01', '\x1F', '\x7F'}) {
            auto refused = tomldoc::parse("k = \"" + head + control + tail + "\"\n");
            ASSERT_FALSE(refused) << at;
            // Text inside the quotes starts in column 6. Past the two-byte character the byte
            // count is one ahead of the columns: at offset 26 the expected column is 6 + 26 - 1 =
            // 31.
            EXPECT_EQ(refused.error().text(),
                      "line 1, column " + std::to_string(6 + head.size() - (at > 25 ? 1 : 0)) +
                          ": control characters must be escaped in strings")
                << at;
        }
    }
}

// Puts the separator between parts and not after the last one, so `repeated("a", 3, ".")` gives
// `a.a.a`. With zero `times` the result is empty.
std::string repeated(std::string_view part, int times, std::string_view separator = "") {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += i ? separator : "";
        out += part;
    }
    return out;
}

// Depth has to be limited for every construct that nests, since recursion, when reading or when
// later walking or destroying the tree, would otherwise follow the input's depth.
TEST(Document, RefusesDeepNestingInsteadOfOverflowingTheStack) {
    // The last two texts stay below the limit in each single part and pass it only in sum: a
    // header of 200 keys followed by a dotted key of 100, and ten inline tables of 50 keys each. A
    // check that counted each path by itself would accept them.
    const std::string deep[] = {
        "k = " + repeated("[", 100000),
        "k = " + repeated("{a=", 100000),
        repeated("a", 100000, ".") + " = 1",
        "[" + repeated("a", 100000, ".") + "]",
        "[[" + repeated("a", 200, ".") + "]]\n" + repeated("b", 100, ".") + " = 1",
        "k = " + repeated("{" + repeated("a", 50, ".") + " = ", 10) + "1" + repeated("}", 10),
    };
    for (const auto& text : deep) {
        auto document = tomldoc::parse(text);
        ASSERT_FALSE(document) << text.substr(0, 40);
        EXPECT_EQ(document.error().message,
                  "tables, arrays and inline tables are nested more than 256 deep");
    }
    // 200 nested arrays are below the limit, so the check must not refuse nesting that is merely
    // unusual.
    std::string fine = "k = " + std::string(200, '[') + std::string(200, ']');
    EXPECT_TRUE(tomldoc::parse(fine));
}

// Starts from a text without a final line break, so the first insert also shows that the writer
// ends the old last line before adding a new one.
TEST(Document, WritesNewPartsInTheDefaultForm) {
    Document doc = parsed("a = 1 # last line without a break");
    tomldoc::insert(doc.root, "plain", value_item(std::string("say \"hi\"\t\x01")));
    // The float must be written as `1.0`, because a bare `1` would read back as an integer. The
    // key needs quotes for its space.
    tomldoc::insert(doc.root, "with space", value_item(1.0));
    tomldoc::insert(doc.root, "big", value_item(1e300));
    tomldoc::insert(doc.root, "inf", value_item(-std::numeric_limits<double>::infinity()));
    tomldoc::insert(doc.root, "when",
                    value_item(*tomldoc::parse_date_time("1979-05-27T07:32:00Z")));
    tomldoc::Array array;
    array.values.push_back(std::get<Value>(value_item(std::int64_t{1}).data));
    array.values.push_back(std::get<Value>(value_item(std::int64_t{2}).data));
    tomldoc::insert(doc.root, "list", value_item(std::move(array)));
    tomldoc::InlineTable inline_table;
    tomldoc::insert(inline_table, "x", std::get<Value>(value_item(true).data));
    tomldoc::insert(inline_table, "y", std::get<Value>(value_item(std::string("")).data));
    tomldoc::insert(doc.root, "point", value_item(std::move(inline_table)));
    tomldoc::insert(doc.root, "empty", value_item(tomldoc::InlineTable{}));
    Table sub;
    tomldoc::insert(sub, "k", value_item(std::int64_t{-3}));
    Table outer;
    // The dot is part of a single key here, so the header must be `[new."inner.part"]`; without
    // the quotes it would name one more level of tables.
    tomldoc::insert(outer, "inner.part", Item{std::move(sub)});
    tomldoc::insert(doc.root, "new", Item{std::move(outer)});

    std::string expected = "a = 1 # last line without a break\n"
                           "plain = \"say \\\"hi\\\"\\t\\u0001\"\n"
                           "\"with space\" = 1.0\n"
                           "big = 1e+300\n"
                           "inf = -inf\n"
                           "when = 1979-05-27T07:32:00Z\n"
                           "list = [1, 2]\n"
                           "point = { x = true, y = \"\" }\n"
                           "empty = {}\n"
                           "\n[new]\n"
                           "\n[new.\"inner.part\"]\n"
                           "k = -3\n";
    EXPECT_EQ(tomldoc::to_string(doc), expected);
    EXPECT_TRUE(tomldoc::parse(expected));
}

// An empty key needs quotes because there is nothing to write bare, and letters outside ASCII need
// them because bare keys allow only ASCII letters, digits, `_` and `-`.
TEST(Document, DefaultKeyFormIsBareOnlyForBareCharacters) {
    EXPECT_EQ(tomldoc::default_key_repr("a-b_9"), "a-b_9");
    EXPECT_EQ(tomldoc::default_key_repr("a.b"), "\"a.b\"");
    EXPECT_EQ(tomldoc::default_key_repr(""), "\"\"");
    // The literal is split before `e` because a C++ hex escape takes as many hex digits as follow,
    // and `e` is one.
    EXPECT_EQ(tomldoc::default_key_repr("gr\xC3\xB6\xC3\x9F"
                                        "e"),
              "\"gr\xC3\xB6\xC3\x9F"
              "e\"");
}

// A rename to a name already in the table and one of a missing key both return false. The output
// checked after the successful rename also shows that those two calls changed nothing.
TEST(Document, RenameKeepsPlaceDecorAndItemAndQuotesOnlyWhenNeeded) {
    Document doc = parsed("a = 1\n# about b\nb = 2 # two\nc = 3\n");
    EXPECT_FALSE(tomldoc::rename(doc.root, "b", "a"));
    EXPECT_FALSE(tomldoc::rename(doc.root, "missing", "z"));
    EXPECT_TRUE(tomldoc::rename(doc.root, "b", "new key"));
    EXPECT_EQ(tomldoc::to_string(doc), "a = 1\n# about b\n\"new key\" = 2 # two\nc = 3\n");
    EXPECT_TRUE(tomldoc::rename(doc.root, "new key", "b"));
    EXPECT_EQ(tomldoc::to_string(doc), "a = 1\n# about b\nb = 2 # two\nc = 3\n");
}

// A table's name is spelled again in the headers of its children, so one rename has to reach `[a .
// b]` and `[[a.c]]` as well. The rewritten headers lose the spacing around their old parts, while
// `[other]` is untouched.
TEST(Document, RenamingATableRewritesEveryHeaderBelowIt) {
    Document doc = parsed("[ a ]\nx = 1\n[a . b]\ny = 2\n[[a.c]]\n[other]\n");
    EXPECT_TRUE(tomldoc::rename(doc.root, "a", "z"));
    EXPECT_EQ(tomldoc::to_string(doc), "[z]\nx = 1\n[z.b]\ny = 2\n[[z.c]]\n[other]\n");
}

// The new name `x.y` is one key, so it is quoted on each line; written bare it would add a level.
// The entry `c` keeps its place between the two lines of the renamed table.
TEST(Document, RenamingADottedTableRewritesTheLinesInside) {
    Document doc = parsed("a . b = 1\nc = 2\na . d = 3\n");
    EXPECT_TRUE(tomldoc::rename(doc.root, "a", "x.y"));
    EXPECT_EQ(tomldoc::to_string(doc), "\"x.y\".b = 1\nc = 2\n\"x.y\".d = 3\n");
}

// Changing `text` directly leaves `repr` at `'old'`. The output follows `text`, so the stored
// spelling counts only while it still stands for the key's text.
TEST(Document, AStaleKeySpellingIsNotWritten) {
    Document doc = parsed("'old' = 1\n");
    doc.root.entries[0].key.text = "new";
    EXPECT_EQ(tomldoc::to_string(doc), "new = 1\n");
}

// A table's comments can sit on its key or on the table itself, and both are written, the key's
// first. A dotted or implicit table has no header of its own, so they go above the first line that
// mentions it: `a.b = 1` and `[x.y]`. For an array of tables, that is the first `[[list]]`.
TEST(Document, CommentsGivenToTablesAreWrittenAboveTheirFirstLine) {
    Document doc = parsed("a.b = 1\n[t]\n[[list]]\n[[list]]\n[x.y]\n");
    doc.root.entries[0].key.decor.prefix = "# dotted key\n";
    table_at(doc.root, "a").decor.prefix = "# dotted table\n";
    doc.root.entries[1].key.decor.prefix = "# table key\n";
    doc.root.entries[2].key.decor.prefix = "# list key\n";
    doc.root.entries[3].key.decor.prefix = "# implicit key\n";
    table_at(doc.root, "x").decor.prefix = "# implicit table\n";
    std::string text = tomldoc::to_string(doc);
    EXPECT_EQ(text, "# dotted key\n# dotted table\na.b = 1\n# table key\n[t]\n# list key\n"
                    "[[list]]\n[[list]]\n# implicit key\n# implicit table\n[x.y]\n");
    EXPECT_TRUE(tomldoc::parse(text));
}

// Found by the fuzzer: new sub-tables were all written at the end, so the one of the first
// element of an array of tables landed in the last element, and one below a dotted table came
// before the lines that make the dotted table.
TEST(Document, NewTablesAreWrittenWhereTheirParentsAre) {
    Document doc = parsed("[[p]]\na = 1\n[[p]]\na = 2\n[t.nested]\n[t]\nd.x = 1\n");
    auto& elements = std::get<tomldoc::ArrayOfTables>(tomldoc::find(doc.root, "p")->data).tables;
    // `[p.sub]` refers to the most recent `[[p]]`, so this header is only right if it is written
    // before the second `[[p]]`; the same header then appears again for the second element.
    tomldoc::insert(elements[0], "sub", Item{Table{}});
    tomldoc::insert(elements[1], "sub", Item{Table{}});
    // `d` exists only through the line `d.x = 1` under `[t]`, so the new header carries the full
    // path `t.d.sub` and has to follow that line.
    tomldoc::insert(table_at(table_at(doc.root, "t"), "d"), "sub", Item{Table{}});
    std::string text = tomldoc::to_string(doc);
    EXPECT_EQ(text, "[[p]]\na = 1\n\n[p.sub]\n[[p]]\na = 2\n\n[p.sub]\n[t.nested]\n[t]\n"
                    "d.x = 1\n\n[t.d.sub]\n");
    EXPECT_TRUE(tomldoc::parse(text));
}

// Failed edits must leave the text alone: the second removal finds nothing, and the insert over
// `a` is refused, so its value stays 1. The new `port` goes to the end of `[t]`, not to the end of
// the root's entries.
TEST(Document, RemoveAndInsertChangeOnlyTheirEntries) {
    Document doc = parsed("a = 1 # one\nb = 2\n[t]\nc = 3\n");
    EXPECT_TRUE(tomldoc::remove(doc.root, "b"));
    EXPECT_FALSE(tomldoc::remove(doc.root, "b"));
    EXPECT_FALSE(tomldoc::insert(doc.root, "a", value_item(std::int64_t{9})));
    EXPECT_TRUE(tomldoc::insert(table_at(doc.root, "t"), "port", value_item(std::int64_t{0})));
    EXPECT_EQ(tomldoc::to_string(doc), "a = 1 # one\n[t]\nc = 3\nport = 0\n");
}

// `x` is a single entry holding both `x.a` and `x.b`, yet `y` is written between them. The order
// of lines thus cannot come from the order of entries alone, and whatever records it must survive
// moving the entries out and back.
TEST(Document, TakingEveryEntryOutAndBackKeepsTheText) {
    std::string_view text = "x.a = 1\ny = 2 # why\nx.b = 3\n[t]\n";
    Document doc = parsed(text);
    auto entries = std::move(doc.root.entries);
    doc.root.entries.clear();
    for (auto& entry : entries) {
        doc.root.entries.push_back(std::move(entry));
    }
    EXPECT_EQ(tomldoc::to_string(doc), text);
}

// `assign` replaces the number together with its spelling `0x10`, while the spacing and the
// comment after it stay, because they belong to the decor.
TEST(Document, ReplacingAValueKeepsItsDecor) {
    Document doc = parsed("n = 0x10   # hex\n");
    value_at(doc.root, "n").assign(std::string("sixteen"));
    EXPECT_EQ(tomldoc::to_string(doc), "n = \"sixteen\"   # hex\n");
}

// Copying the last element's decor gives the new one the prefix `"\n  "`, and so a line of its
// own. The final comma and the break before `]` belong to the array, so they follow the new last
// element without further work.
TEST(Document, AppendedArrayElementsCanCopyTheLastElementsText) {
    Document doc = parsed("v = [\n  1,\n  2,\n]\ne = []\n");
    auto& lines = std::get<tomldoc::Array>(value_at(doc.root, "v").data);
    Value three = std::get<Value>(value_item(std::int64_t{3}).data);
    three.decor = lines.values.back().decor;
    lines.values.push_back(three);
    auto& empty = std::get<tomldoc::Array>(value_at(doc.root, "e").data);
    // Elements with default spacing give `[1, 2]`: the space appears after the comma but not after
    // the opening bracket.
    empty.values.push_back(std::get<Value>(value_item(std::int64_t{1}).data));
    empty.values.push_back(std::get<Value>(value_item(std::int64_t{2}).data));
    EXPECT_EQ(tomldoc::to_string(doc), "v = [\n  1,\n  2,\n  3,\n]\ne = [1, 2]\n");
    lines.values.erase(lines.values.begin());
    EXPECT_EQ(tomldoc::to_string(doc), "v = [\n  2,\n  3,\n]\ne = [1, 2]\n");
}

// Comments between a table's lines have no place in an inline table and are dropped, while those
// inside the array `b.c` are kept, since an array may span lines. Sub-tables and arrays of tables
// become inline values in turn.
TEST(Document, TablesTurnIntoInlineTablesAndBack) {
    Document doc = parsed("first = 1\n[t]\n# comment\na = 1 # one\nb.c = [\n 2, # two\n]\n"
                          "[[t.list]]\nx = 1\n[t.sub]\ny = 'y'\n");
    auto& entry = doc.root.entries[1];
    Value value;
    value.data = tomldoc::to_inline_table(std::move(*entry.item.as_table()));
    // The inline table is fully built in `value` before this assignment destroys the table it was
    // moved from.
    entry.item.data = std::move(value);
    std::string inlined = tomldoc::to_string(doc);
    EXPECT_EQ(inlined, "first = 1\nt = { a = 1, b.c = [\n 2, # two\n], list = [{ x = 1 }], "
                       "sub = { y = 'y' } }\n");
    EXPECT_TRUE(tomldoc::parse(inlined));

    auto& inline_table = std::get<tomldoc::InlineTable>(entry.item.as_value()->data);
    // `inline_table` refers into the very data being replaced. This works because the right side
    // is computed into a new table before the assignment discards the old value.
    entry.item.data = tomldoc::to_table(std::move(inline_table));
    std::string back = tomldoc::to_string(doc);
    // Converting back goes one level deep: `list` and `sub` stay inline values rather than getting
    // headers again, and the dropped comments do not return.
    EXPECT_EQ(back, "first = 1\n\n[t]\na = 1\nb.c = [\n 2, # two\n]\nlist = [{ x = 1 }]\n"
                    "sub = { y = 'y' }\n");
    EXPECT_TRUE(tomldoc::parse(back));
}

// The comments above an entry sit in the header's prefix for a table and in the key's prefix for
// an inline table, so the conversion has to carry them across each way. Comments beside the values
// inside, such as `# one`, are lost.
TEST(Document, ConvertingAnEntryInPlaceMovesTheCommentsAboveIt) {
    Document doc = parsed("a = 1\n\n# about t\n[t]\nx = 1 # one\n[u]\n");
    ASSERT_TRUE(tomldoc::table_to_inline_table(doc.root, "t"));
    EXPECT_EQ(tomldoc::to_string(doc), "a = 1\n\n# about t\nt = { x = 1 }\n[u]\n");
    EXPECT_EQ(doc.root.entries[1].key.text, "t");
    ASSERT_TRUE(tomldoc::inline_table_to_table(doc.root, "t"));
    EXPECT_EQ(tomldoc::to_string(doc), "a = 1\n\n# about t\n[t]\nx = 1\n[u]\n");
    Document inline_first = parsed("[p]\nq = 1\nt = { x = 1 } # one\n[u]\n");
    ASSERT_TRUE(tomldoc::inline_table_to_table(table_at(inline_first.root, "p"), "t"));
    // There is no blank line before `[p.t]`, unlike before a newly built table: the key's empty
    // prefix is carried over to the header. The comment beside the inline table is dropped.
    EXPECT_EQ(tomldoc::to_string(inline_first), "[p]\nq = 1\n[p.t]\nx = 1\n[u]\n");
    EXPECT_EQ(doc.root.entries[1].key.text, "t");
    // A value that is not an inline table and a missing key are both refused with false.
    EXPECT_FALSE(tomldoc::inline_table_to_table(doc.root, "a"));
    EXPECT_FALSE(tomldoc::table_to_inline_table(doc.root, "missing"));
}

// Lookup goes one level at a time. A string has no keys, so searching in it gives null, and the
// root does not see the `k` inside `t` or `u`. `as_string` likewise gives null for an inline
// table.
TEST(Document, FindsKeysOnlyInTablesAndInlineTables) {
    Document doc = parsed("s = 'x'\nt = { k = 'in' }\n[u]\nk = 'under'\n");
    EXPECT_EQ(*tomldoc::as_string(*tomldoc::find(*tomldoc::find(doc.root, "t"), "k")), "in");
    EXPECT_EQ(*tomldoc::as_string(*tomldoc::find(*tomldoc::find(doc.root, "u"), "k")), "under");
    EXPECT_EQ(tomldoc::find(*tomldoc::find(doc.root, "s"), "k"), nullptr);
    EXPECT_EQ(tomldoc::find(doc.root, "k"), nullptr);
    EXPECT_EQ(tomldoc::as_string(*tomldoc::find(doc.root, "t")), nullptr);
}

// Clears an array reached through the copy and then writes both documents, so sharing nested
// values between copies would show up in the original.
TEST(Document, ACopyIsIndependent) {
    Document doc = parsed("a = [1]\n");
    Document copy = doc;
    std::get<tomldoc::Array>(value_at(copy.root, "a").data).values.clear();
    EXPECT_EQ(tomldoc::to_string(doc), "a = [1]\n");
    EXPECT_EQ(tomldoc::to_string(copy), "a = []\n");
}

// Found by the fuzzer: the mark was kept in front of the first header and ended up between
// lines once an entry was written above it.
TEST(Document, TheByteOrderMarkStaysFirstWhenAnEntryIsAddedAboveIt) {
    // A root entry has to be written above the first header, or it would belong to `[t]`. The mark
    // must then come before that entry, which works only if it is kept apart from the header's own
    // prefix.
    Document doc = parsed("\xEF\xBB\xBF[t]\na = 1\n");
    tomldoc::insert(doc.root, "x", value_item(std::int64_t{1}));
    std::string text = tomldoc::to_string(doc);
    EXPECT_EQ(text, "\xEF\xBB\xBFx = 1\n[t]\na = 1\n");
    EXPECT_TRUE(tomldoc::parse(text));
}

// Counts the keys below `entries`, and among them those whose text and spelling are borrowed.
void count_borrowed_keys(const std::vector<tomldoc::Entry>& entries, int& keys, int& borrowed) {
    for (const auto& entry : entries) {
        ++keys;
        // Adds 1 only when both the decoded text and the spelling are borrowed. The counters are
        // added to and never reset, so the caller sets them to zero.
        borrowed += entry.key.text.borrowed() && entry.key.repr.borrowed();
        if (const auto* table = entry.item.as_table()) {
            count_borrowed_keys(table->entries, keys, borrowed);
        } else if (const auto* tables = entry.item.as_array_of_tables()) {
            for (const auto& element : tables->tables) {
                count_borrowed_keys(element.entries, keys, borrowed);
            }
        } else if (const auto* value = entry.item.as_value()) {
            // Arrays of values are not entered, so keys of inline tables inside such an array
            // would not be counted.
            if (const auto* inline_table = std::get_if<tomldoc::InlineTable>(&value->data)) {
                count_borrowed_keys(inline_table->entries, keys, borrowed);
            }
        }
    }
}

// The 13 keys are `a`, `b`, `q`, `r`, `t`, `u`, `p`, `l`, `x`, `y`, `z`, `w` and the escaped one;
// each part of a dotted key or header counts by itself. Quoted keys can still borrow, because
// without escapes their text is a plain slice between the quotes.
TEST(Document, KeysWithoutEscapesBorrowTheirBytesFromTheSource) {
    Document doc = parsed("a.b = 1\n'q'.\"r\" = 2\n[t.u]\n[[p.l]]\nx = { y.z = 3, w = 4 }\n"
                          "\"e\\u0041\" = 5\n");
    int keys = 0, borrowed = 0;
    count_borrowed_keys(doc.root.entries, keys, borrowed);
    EXPECT_EQ(keys, 13);
    EXPECT_EQ(borrowed, 12) << "only the key with an escape owns its decoded text";
}

// The reader keeps the keys of a line and the elements of open arrays in lists reused from line
// to line and kept per nesting level, which start in a small buffer and move to the heap when
// they outgrow it.
TEST(Document, ReadsLongKeysLongArraysAndNestedValuesThroughItsReusedLists) {
    std::string text = "a";
    for (int i = 0; i < 60; ++i) {
        text += ".k" + std::to_string(i);
    }
    text += " = [";
    for (int i = 0; i < 100; ++i) {
        text += std::to_string(i) + ", ";
    }
    text += "[{ x.y = { z = [1, { w = 2 }] }, v = 3 }]]\n"
            "b = { c.d = { e = 1 }, f = [[2], [3, [4]]] }\nc = [5, 6]\n";
    Document doc = parsed(text);
    EXPECT_EQ(tomldoc::to_string(doc), text);

    Item* item = tomldoc::find(doc.root, "a");
    // Follows the dotted key one part at a time and stops at the first missing one, leaving `item`
    // null for the assertion below.
    for (int i = 0; i < 60 && item; ++i) {
        item = tomldoc::find(*item, "k" + std::to_string(i));
    }
    ASSERT_TRUE(item && item->as_value());
    auto& values = std::get<tomldoc::Array>(item->as_value()->data).values;
    ASSERT_EQ(values.size(), 101u);
    EXPECT_EQ(std::get<std::int64_t>(values[99].data), 99);
    auto& last = std::get<tomldoc::Array>(values[100].data).values;
    ASSERT_EQ(last.size(), 1u);
    auto& inner = std::get<tomldoc::InlineTable>(last[0].data);
    // `x.y` and `v` make two entries, not three, because `y` lies inside the table that `x` names.
    ASSERT_EQ(inner.entries.size(), 2u);
    EXPECT_EQ(inner.entries[0].key.text, "x");
    EXPECT_EQ(inner.entries[1].key.text, "v");
    const Item* z = tomldoc::find(*tomldoc::find(inner.entries[0].item, "y"), "z");
    ASSERT_TRUE(z && z->as_value());
    EXPECT_EQ(std::get<tomldoc::Array>(z->as_value()->data).values.size(), 2u);

    Item* b = tomldoc::find(doc.root, "b");
    ASSERT_TRUE(b);
    EXPECT_TRUE(tomldoc::find(*tomldoc::find(*tomldoc::find(*b, "c"), "d"), "e"));
    auto& f = std::get<tomldoc::Array>(tomldoc::find(*b, "f")->as_value()->data).values;
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(std::get<tomldoc::Array>(f[1].data).values.size(), 2u);
    EXPECT_EQ(std::get<tomldoc::Array>(value_at(doc.root, "c").data).values.size(), 2u);
}

// What a meter hears of a reading, and what the allocator says the reading really took.
struct Recorded : tomldoc::ReadMeter {
    std::vector<std::size_t> grown_to;
    std::optional<std::size_t> document;
    std::size_t stop_after = SIZE_MAX; // calls of grown that go on
    // Records the figure before deciding, so the refused call is counted too: with `stop_after` at
    // 0, the first call is stored and answered with false.
    bool grown(std::size_t bytes) override {
        grown_to.push_back(bytes);
        return grown_to.size() <= stop_after;
    }
    // Stays unset unless the reader calls this, which lets a test tell a finished reading from a
    // stopped one.
    void read(std::size_t document_bytes) override { document = document_bytes; }
};

// Adds the blocks that glibc maps separately, because large allocations are not part of `uordblks`
// and long texts would otherwise be missing from the count.
std::size_t heap_in_use() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Documents of small values take many times their text: the meter is told that figure in steps
// as the document is made, and at the end what the document keeps, as the allocator counts it.
TEST(Document, AMeterIsToldWhatTheReadingReallyTakesAndCanStopIt) {
    // Repeats `piece` until the text has at least `bytes` bytes, then adds `tail`, so the result
    // can run slightly over. The first `#` in each piece becomes a running number, which keeps
    // keys unique: `d#.x.y` gives `d0.x.y`, `d1.x.y` and so on.
    const auto repeated = [](std::string_view head, std::string_view piece, std::string_view tail,
                             std::size_t bytes) {
        std::string text(head);
        for (std::size_t i = 0; text.size() < bytes; ++i) {
            std::string line(piece);
            if (auto at = line.find('#'); at != std::string::npos) {
                line.replace(at, 1, std::to_string(i));
            }
            text += line;
        }
        return text + std::string(tail);
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty inline tables", repeated("t = [", "{},", "]\n", 300000)},
        {"arrays in arrays", repeated("t = [", "[[1], [2, [3]]], ", "]\n", 300000)},
        {"dotted keys", repeated("", "d#.x.y = 1\n", "", 300000)},
        {"strings and escaped keys",
         repeated("[s]\n", "\"key\\t#\" = \"a string longer than sixteen\"\n", "", 300000)},
        {"a long comment and a long string",
         "# " + std::string(100000, 'c') + "\ns = '" + std::string(200000, 's') + "'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded meter;
        // The two heap readings enclose just the parse, before `to_string` allocates anything. The
        // meter's own list of figures also grows in between and is part of the difference.
        const std::size_t before = heap_in_use();
        auto document = tomldoc::parse(c.text, &meter);
        const std::size_t kept = heap_in_use() - before;
        ASSERT_TRUE(document) << document.error().text();
        EXPECT_EQ(tomldoc::to_string(*document), c.text);
        ASSERT_TRUE(meter.document);
        // The figures have to rise by at least one full step each time, so the meter is not called
        // for small changes.
        for (std::size_t i = 1; i < meter.grown_to.size(); ++i) {
            EXPECT_GE(meter.grown_to[i], meter.grown_to[i - 1] + tomldoc::READ_METER_STEP);
        }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // Within a few per cent of the allocator's own count (which a sanitizer replaces).
        EXPECT_NEAR(static_cast<double>(*meter.document), static_cast<double>(kept),
                    0.03 * static_cast<double>(kept));
#endif
        (void)kept;
        // The document accounts for at least its source's length, which matters for the last case,
        // where nearly all the memory is text rather than tree.
        EXPECT_GE(*meter.document, c.text.size());
    }

    // Stopped by its meter, a reading fails with the meter's message; a small one never asks.
    Recorded stopping;
    stopping.stop_after = 0;
    auto stopped = tomldoc::parse(cases[0].text, &stopping);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, tomldoc::READ_STOPPED_MESSAGE);
    // One refusal is enough: the reader does not ask again, and it does not report a finished
    // document either.
    EXPECT_EQ(stopping.grown_to.size(), 1u);
    EXPECT_FALSE(stopping.document);
    Recorded small;
    ASSERT_TRUE(tomldoc::parse("a = 1\n[b]\nc = [1, 2]\n", &small));
    EXPECT_TRUE(small.grown_to.empty());
    // A reading too small to reach a step still reports its total at the end; `value_or(0)` makes
    // a missing report fail this check.
    EXPECT_GT(small.document.value_or(0), 0u);
}

TEST(Document, LargeFlatTablesStillFindDuplicates) {
    // The root's room is counted ahead; a table under a header, a dotted key's table and an
    // inline table grow as they are read, so their index moves with them.
    struct Case {
        std::string_view name;
        std::string_view head;
        std::string_view line; // {} stands for the key's number
        std::string_view tail;
        std::string_view twice;
        std::string_view error;
    };
    // The inline column follows from the text: `t = {` is 5 characters, and 5000 pieces have 7
    // characters each besides their digits. The digits add 10 + 180 + 2700 + 16000 = 18890, so the
    // repeated key starts after 5 + 35000 + 18890 = 53895 characters.
    const Case cases[] = {
        {"root", "", "k{} = 1\n", "", "k4321 = 0\n",
         "line 5001, column 1: key \"k4321\" is defined twice"},
        {"header", "[t]\n", "k{} = 1\n", "", "k4321 = 0\n",
         "line 5002, column 1: key \"k4321\" is defined twice"},
        {"dotted", "", "d.k{} = 1\n", "", "d.k4321 = 0\n",
         "line 5001, column 3: key \"k4321\" is defined twice"},
        {"inline", "t = {", "k{} = 1, ", "x = 1}\n", "k4321 = 0}\n",
         "line 1, column 53896: key \"k4321\" is defined twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body(c.head);
        for (int i = 0; i < 5000; ++i) {
            std::string line(c.line);
            line.replace(line.find("{}"), 2, std::to_string(i));
            body += line;
        }
        // The same body is finished in two ways: with `tail` it is valid and must round-trip, and
        // with `twice` it repeats `k4321`, so the error can only come from the duplicate.
        const std::string text = body + std::string(c.tail);
        EXPECT_EQ(tomldoc::to_string(parsed(text)), text);
        auto document = tomldoc::parse(body + std::string(c.twice));
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error().text(), c.error);
    }
}

} // namespace

/*
 * Checks how block comments and beside comments are read and written, first on bare decor strings
 * and then inside parsed TOML documents. A block is the run of full comment lines in the text
 * before a key, table header or array element; a beside comment sits in the suffix behind a value.
 * In the document tests a decor field is replaced in place through a reference and the whole
 * document is written out again. Comparing that full text shows a stray change anywhere, not just
 * in the edited field.
 */
#include "tabulet_core/comment.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Absent, empty and blank text give no lines, while a bare sign gives one empty line, so callers
// can tell "no comment" from "an empty comment line". Just the first sign is taken off: "##x"
// reads as "#x".
TEST(ReadCommentLines, TakesTextAfterTheSignTrimmedAndSkipsBlankLines) {
    struct Case {
        tomldoc::DecorText text;
        Lines lines;
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"    ", {}},
        {"#   hello  \n", {"hello"}},
        {"##x\n", {"#x"}},
        {"#\n", {""}},
        {"\r\n  # one\r\n\r\n\t#two\r\n  ", {"one", "two"}},
        {"\n# end", {"end"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tabulet_core::read_comment_lines(c.text), c.lines) << c.text.value_or("<absent>");
    }
}

// The blank runs before and after the block and the indent survive; the comment lines themselves
// are rebuilt as sign, space, text and LF. The indent is what follows the last line break, or the
// whole text if it has none, and it is put back at the end for the key that follows.
TEST(WriteCommentLines, RewritesOnlyTheBlockAndKeepsTheSurroundingText) {
    struct Case {
        const char* name;
        tomldoc::DecorText old_text;
        Lines lines;
        std::string expected;
    };
    const Case cases[] = {
        {"unchanged lines come back canonical, blank runs and indent kept",
         "\n\n    # one\n    #two\n\n    ",
         {"one", "two"},
         "\n\n    # one\n    # two\n\n    "},
        {"removing the only comment leaves an empty text", "# c\n", {}, ""},
        {"a prefix without a newline is all indent", "    ", {"x"}, "    # x\n    "},
        {"an absent prefix", std::nullopt, {"x"}, "# x\n"},
        {"an empty line is a bare sign", "  ", {"a", ""}, "  # a\n  #\n  "},
        {"blank lines inside the block go", "# a\n\n# b\n", {"a", "b"}, "# a\n# b\n"},
        {"only blank lines are all leading run", "\n\n  ", {"new"}, "\n\n  # new\n  "},
        {"CRLF blank lines keep their ends, new lines end in LF",
         "\r\n# one\r\n#two\r\n\r\n",
         {"one", "2"},
         "\r\n# one\n# 2\n\r\n"},
        {"a trailing text ending in a comment without a line break",
         "\n\n# end",
         {"end", "more"},
         "\n\n# end\n# more\n"},
        {"line breaks in a line cannot escape the comment", "", {"a\nb = 1\r"}, "# a b = 1 \n"},
    };
    // In the CRLF case the leading "\r\n" and the closing "\r\n" stay as they are, and "#two\r\n"
    // between them becomes "# 2\n", so a text can end up with mixed line ends.
    for (const auto& c : cases) {
        EXPECT_EQ(tabulet_core::write_comment_lines(c.old_text, c.lines), c.expected) << c.name;
    }
}

// "#hash" comes back whole because it is written as "# #hash" and reading strips one sign and the
// space. The empty line survives as a bare sign.
TEST(WriteCommentLines, ReadingBackGivesTheWrittenLines) {
    const Lines lines = {"first", "", "#hash", "last"};
    auto text = tabulet_core::write_comment_lines(std::string("\r\n  # old\r\n  "), lines);
    EXPECT_EQ(tabulet_core::read_comment_lines(text), lines);
}

// No value means there is no comment at all; an empty string means a sign with nothing after it.
TEST(BesideComment, ReadsTheFirstCommentOfTheSuffix) {
    EXPECT_EQ(tabulet_core::read_beside_comment(std::nullopt), std::nullopt);
    EXPECT_EQ(tabulet_core::read_beside_comment(std::string("   ")), std::nullopt);
    EXPECT_EQ(tabulet_core::read_beside_comment(std::string("  #  answer ")), "answer");
    EXPECT_EQ(tabulet_core::read_beside_comment(std::string(" #")), "");
}

// Blanks before the first sign are reused, and three spaces are the default where there are none,
// as in "#tight". A line end behind the old comment stays when the comment is replaced but goes
// when it is removed. In "\t#old # more" the second sign belongs to the old comment and is
// replaced with it.
TEST(BesideComment, WritingKeepsTheSpacingBeforeTheSign) {
    struct Case {
        tomldoc::DecorText old_suffix;
        std::optional<std::string_view> comment;
        std::string expected;
    };
    const Case cases[] = {
        {"  # answer", "forty-two", "  # forty-two"},
        {"  # answer", std::nullopt, ""},
        {std::nullopt, "", "   #"},
        {"", "x", "   # x"},
        {" ", "x", " # x"},
        {"\t#old # more", "new", "\t# new"},
        {"#tight", "x", "   # x"},
        {"x", "y", "   # y"},
        {"  # two\n", "deux", "  # deux\n"},
        {"  # two\r\n  ", "deux", "  # deux\r\n  "},
        {"  # two\n", std::nullopt, ""},
        // an array element whose line ends in its suffix, before the "]"
        {"\n", "x", "   # x\n"},
        {"  \r\n", "x", "  # x\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tabulet_core::write_beside_comment(c.old_suffix, c.comment), c.expected)
            << c.old_suffix.value_or("<absent>");
    }
}

} // namespace

namespace {

// Edits of comment places in parsed documents, checked on the whole written text.
using Place = std::function<tomldoc::DecorText&(tomldoc::Document&)>;

// Returns a reference into the vector, so callers can edit the entry in place. The vector must not
// be empty: a missing key is reported as a failure, yet the function still has to return some
// entry.
tomldoc::Entry& entry(std::vector<tomldoc::Entry>& entries, std::string_view key) {
    for (auto& e : entries) {
        if (e.key.text == key) {
            return e;
        }
    }
    ADD_FAILURE() << "no key " << key;
    return entries.front();
}

TEST(CommentsInDocuments, WritingABlockChangesOnlyThatBlocksBytes) {
    struct Case {
        const char* name;
        std::string source;
        Place place;
        Lines lines;
        std::string expected;
    };
    auto key_prefix = [](std::string_view key) -> Place {
        // The view is captured by value and outlives this call because the keys passed in are
        // string literals.
        return [key](tomldoc::Document& d) -> tomldoc::DecorText& {
            return entry(d.root.entries, key).key.decor.prefix;
        };
    };
    // The prefix of `b` starts with the blank line after `a` and ends in a line break, so its
    // indent is empty. That is why "  #two" is expected back as "# two", without its two spaces.
    const std::string crlf = "# top\r\na = 1  # one\r\n\r\n  #two\r\n  # three\r\n\r\nb = 2\r\n";
    const Case cases[] = {
        {"CRLF block keeps the blank lines around it",
         crlf,
         key_prefix("b"),
         {"two", "three"},
         "# top\r\na = 1  # one\r\n\r\n# two\n# three\n\r\nb = 2\r\n"},
        {"first key of a CRLF file",
         crlf,
         key_prefix("a"),
         {"top!"},
         "# top!\na = 1  # one\r\n\r\n  #two\r\n  # three\r\n\r\nb = 2\r\n"},
        {"a key without comments gets one",
         "a = 1\nb = 2\n",
         key_prefix("b"),
         {"x"},
         "a = 1\n# x\nb = 2\n"},
        {"indented key",
         "[t]\n  a = 1\n  # old\n  b = 2\n",
         [](tomldoc::Document& d) -> tomldoc::DecorText& {
             return entry(entry(d.root.entries, "t").item.as_table()->entries, "b")
                 .key.decor.prefix;
         },
         {"new", ""},
         "[t]\n  a = 1\n  # new\n  #\n  b = 2\n"},
        {"table header",
         "a = 1\n\n# about t\n[t]\nb = 2\n",
         [](tomldoc::Document& d) -> tomldoc::DecorText& {
             return entry(d.root.entries, "t").item.as_table()->decor.prefix;
         },
         {},
         "a = 1\n\n[t]\nb = 2\n"},
        {"array element",
         "v = [\n  # one\n  1,\n  2,\n]\n",
         [](tomldoc::Document& d) -> tomldoc::DecorText& {
             auto& array =
                 std::get<tomldoc::Array>(entry(d.root.entries, "v").item.as_value()->data);
             return array.values[1].decor.prefix;
         },
         {"two"},
         "v = [\n  # one\n  1,\n  # two\n  2,\n]\n"},
        {"trailing text",
         "a = 1\r\n# end\r\n",
         [](tomldoc::Document& d) -> tomldoc::DecorText& { return d.trailing; },
         {"end", "more"},
         "a = 1\r\n# end\n# more\n"},
        {"trailing comment without a final line break",
         "a = 1\n\n# end",
         [](tomldoc::Document& d) -> tomldoc::DecorText& { return d.trailing; },
         {"end", "more"},
         "a = 1\n\n# end\n# more\n"},
    };
    for (const auto& c : cases) {
        auto document = tomldoc::parse(c.source);
        ASSERT_TRUE(document) << c.name << ": " << document.error().text();
        // An unedited document must come back byte for byte, otherwise a later difference could
        // not be blamed on the edit.
        ASSERT_EQ(tomldoc::to_string(*document), c.source) << c.name;
        auto& text = c.place(*document);
        text = tabulet_core::write_comment_lines(text, c.lines);
        auto written = tomldoc::to_string(*document);
        EXPECT_EQ(written, c.expected) << c.name;
        // Applying the same place function to the reread document proves that the comment still
        // belongs to the same key, table or element.
        auto again = tomldoc::parse(written);
        ASSERT_TRUE(again) << c.name << ": " << again.error().text();
        EXPECT_EQ(tabulet_core::read_comment_lines(c.place(*again)), c.lines) << c.name;
    }
}

// The last element's suffix holds its comment together with the line break before "]". Replacing
// the comment must keep that break, or "]" would become part of the comment; removing it may drop
// the break, which leaves "2]".
TEST(CommentsInDocuments, BesideCommentsOfArrayElementsKeepTheArrayIntact) {
    const std::string source = "a = [\r\n  1,  # one\r\n  2  # two\r\n]\r\n";
    struct Case {
        std::optional<std::string_view> comment;
        std::string expected;
    };
    const Case cases[] = {
        {"deux", "a = [\r\n  1,  # one\r\n  2  # deux\r\n]\r\n"},
        {std::nullopt, "a = [\r\n  1,  # one\r\n  2]\r\n"},
    };
    for (const auto& c : cases) {
        auto document = tomldoc::parse(source);
        ASSERT_TRUE(document);
        auto& array = std::get<tomldoc::Array>(document->root.entries[0].item.as_value()->data);
        auto& suffix = array.values[1].decor.suffix;
        ASSERT_EQ(tabulet_core::read_beside_comment(suffix), "two");
        suffix = tabulet_core::write_beside_comment(suffix, c.comment);
        auto written = tomldoc::to_string(*document);
        EXPECT_EQ(written, c.expected);
        EXPECT_TRUE(tomldoc::parse(written).has_value()) << written;
    }
}

TEST(CommentsInDocuments, BesideCommentsKeepTheirSpacing) {
    auto document = tomldoc::parse("a = 1  # answer\r\nb = 2\r\n");
    ASSERT_TRUE(document);
    // This suffix ends before the line break: removing the comment empties the suffix, yet "\r\n"
    // is still written after `a = 1`.
    auto& suffix = document->root.entries[0].item.as_value()->decor.suffix;
    EXPECT_EQ(tabulet_core::read_beside_comment(suffix), "answer");
    suffix = tabulet_core::write_beside_comment(suffix, "forty-two");
    EXPECT_EQ(tomldoc::to_string(*document), "a = 1  # forty-two\r\nb = 2\r\n");
    suffix = tabulet_core::write_beside_comment(suffix, std::nullopt);
    EXPECT_EQ(tomldoc::to_string(*document), "a = 1\r\nb = 2\r\n");
    auto& other = document->root.entries[1].item.as_value()->decor.suffix;
    other = tabulet_core::write_beside_comment(other, "");
    EXPECT_EQ(tomldoc::to_string(*document), "a = 1\r\nb = 2   #\r\n");
}

} // namespace

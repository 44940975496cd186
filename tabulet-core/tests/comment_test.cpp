/*
 * Pins down how comment text is read from, and written back into, the raw text before and after a
 * TOML item. Reading yields the bare words, while writing takes the old raw text along with the
 * new words, so that line ends, indent and spacing around the comment can be carried over. Table
 * rows compare exact strings, whitespace included, and one test feeds written text back to the
 * reader to show that the two agree.
 */
#include "tabulet_core/comment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(ReadCommentLines, TakesTextAfterTheSignTrimmedAndSkipsBlankLines) {
    struct Case {
        tomldoc::DecorText text;
        Lines lines;
    };
    // An absent text and an empty one both give no lines. A bare sign still counts as a comment
    // and gives one empty line, and only the first sign is dropped, so "##x" reads as "#x".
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
        EXPECT_EQ(tabulet::read_comment_lines(c.text), c.lines) << c.text.value_or("<absent>");
    }
}

TEST(WriteCommentLines, RewritesOnlyTheBlockAndKeepsTheSurroundingText) {
    struct Case {
        const char* name;
        tomldoc::DecorText old_text;
        Lines lines;
        std::string expected;
    };
    // The text after the last newline is the item's own indent. With old text of two spaces and
    // lines "a" and "", those spaces go before each new line and once more at the end: "  # a\n
    // #\n  ".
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
    for (const auto& c : cases) {
        EXPECT_EQ(tabulet::write_comment_lines(c.old_text, c.lines), c.expected) << c.name;
    }
}

TEST(WriteCommentLines, ReadingBackGivesTheWrittenLines) {
    // The awkward lines are the empty one, which must not vanish as a blank line, and "#hash",
    // whose own sign must survive.
    const Lines lines = {"first", "", "#hash", "last"};
    auto text = tabulet::write_comment_lines(std::string("\r\n  # old\r\n  "), lines);
    EXPECT_EQ(tabulet::read_comment_lines(text), lines);
}

TEST(BesideComment, ReadsTheFirstCommentOfTheSuffix) {
    EXPECT_EQ(tabulet::read_beside_comment(std::nullopt), std::nullopt);
    EXPECT_EQ(tabulet::read_beside_comment(std::string("   ")), std::nullopt);
    EXPECT_EQ(tabulet::read_beside_comment(std::string("  #  answer ")), "answer");
    // A sign without words is an existing, empty comment, which differs from having none.
    EXPECT_EQ(tabulet::read_beside_comment(std::string(" #")), "");
}

TEST(BesideComment, WritingKeepsTheSpacingBeforeTheSign) {
    struct Case {
        tomldoc::DecorText old_suffix;
        std::optional<std::string_view> comment;
        std::string expected;
    };
    // Blank text before the sign is reused, even a single space or a tab. Without any, or when
    // other text comes first, three spaces are used. An absent comment removes the spacing too,
    // while an empty one leaves a bare sign.
    const Case cases[] = {
        {"  # answer", "forty-two", "  # forty-two"},
        {"  # answer", std::nullopt, ""},
        {std::nullopt, "", "   #"},
        {"", "x", "   # x"},
        {" ", "x", " # x"},
        {"\t#old # more", "new", "\t# new"},
        {"#tight", "x", "   # x"},
        {"x", "y", "   # y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tabulet::write_beside_comment(c.old_suffix, c.comment), c.expected)
            << c.old_suffix.value_or("<absent>");
    }
}

} // namespace

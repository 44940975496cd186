/*
 * Pins down how a nullable text type tells absence from emptiness and who owns its bytes. A
 * borrowed text points into a buffer that someone else keeps alive, copying it takes the bytes
 * along, and moving it hands the loan on. The last test repeats the copy rule on a whole parsed
 * document.
 */
#include "tomldoc/document.hpp"
#include "tomldoc/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tomldoc::Text;

TEST(Text, TellsAbsentFromEmptyAndComparesBytes) {
    Text absent;
    Text empty = "";
    EXPECT_FALSE(absent.has_value());
    EXPECT_TRUE(empty.has_value());
    EXPECT_NE(absent, empty);
    EXPECT_EQ(absent, std::nullopt);
    EXPECT_NE(empty, std::nullopt);
    EXPECT_EQ(empty, "");
    EXPECT_NE(absent, "") << "an absent text is not the empty text";
    EXPECT_EQ(Text("# note"), std::string("# note"));
    EXPECT_EQ(absent.value_or(" "), " ");
    EXPECT_EQ(empty.value_or(" "), "");
}

TEST(Text, ACopyOutlivesTheBytesItWasBorrowedFrom) {
    auto source = std::make_unique<std::string>("  # beside");
    Text borrowed = Text::borrow(*source);
    ASSERT_TRUE(borrowed.borrowed());
    Text copy = borrowed;
    Text assigned;
    assigned = borrowed;
    Text moved = std::move(borrowed);
    EXPECT_TRUE(moved.borrowed()) << "moving keeps the borrowed bytes";
    EXPECT_FALSE(borrowed.has_value());
    // From here the bytes behind moved are gone, so only copy and assigned may still be read.
    source.reset();
    EXPECT_FALSE(copy.borrowed());
    EXPECT_EQ(*copy, "  # beside");
    EXPECT_EQ(*assigned, "  # beside");
}

TEST(Text, BorrowsOnlyWhatItsWordCanHold) {
    // 70000 is past the 65535 limit, so borrow has to fall back to owning a copy; the edge case
    // below sits exactly on the limit and is still borrowed.
    std::string big(70000, '#');
    Text long_text = Text::borrow(big);
    EXPECT_FALSE(long_text.borrowed()) << "longer than a borrowed length can say";
    EXPECT_EQ(long_text->size(), big.size());
    EXPECT_EQ(*long_text, big);
    std::string edge(65535, 'x');
    EXPECT_TRUE(Text::borrow(edge).borrowed());
    EXPECT_EQ(Text::borrow(edge)->size(), 65535u);
}

TEST(Text, ADocumentCopyStandsAloneAfterTheParsedOneIsGone) {
    auto parsed = std::make_unique<tomldoc::Document>(
        *tomldoc::parse("# above\nname = \"x\" # beside\n[t]  # header\nk = 'v'\n"));
    tomldoc::Document copy = *parsed;
    // Rendered before the reset, while the parsed document still exists to compare with.
    std::string before = tomldoc::to_string(*parsed);
    parsed.reset();
    EXPECT_EQ(tomldoc::to_string(copy), before);
}

} // namespace

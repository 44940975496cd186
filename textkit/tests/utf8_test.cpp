#include "textkit/utf8.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;

constexpr std::string_view FFFD = "\xEF\xBF\xBD";

std::string repeat_fffd(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += FFFD;
    }
    return out;
}

// Each invalid sequence is cut at its maximal subpart and becomes one U+FFFD.
struct LossyCase {
    std::string_view bytes;
    std::string expected;
    std::size_t first_invalid;
};

TEST(Utf8, LossyReplacesEachMaximalSubpartOnce) {
    const LossyCase cases[] = {
        {"plain", "plain", std::string_view::npos},
        {"caf\xC3\xA9 \xF0\x9F\x93\xA6", "caf\xC3\xA9 \xF0\x9F\x93\xA6", std::string_view::npos},
        {"keeps \xEF\xBF\xBD as it is", "keeps \xEF\xBF\xBD as it is", std::string_view::npos},
        // A truncated three-byte character followed by ASCII: one run, one replacement.
        {"a\xE2\x82z", "a" + repeat_fffd(1) + "z", 1},
        // Truncated at the very end.
        {"ab\xF0\x9F\x93", "ab" + repeat_fffd(1), 2},
        // Lone continuation bytes and bytes that never start a character: one each.
        {"\x80\x80", repeat_fffd(2), 0},
        {"\xC0\xAF", repeat_fffd(2), 0},
        {"\xF5\x80", repeat_fffd(2), 0},
        // Overlong, surrogate and past U+10FFFF: the second byte is out of range, so the lead
        // is alone and each continuation byte counts by itself.
        {"\xE0\x80\x80", repeat_fffd(3), 0},
        {"\xED\xA0\x80", repeat_fffd(3), 0},
        {"\xF4\x90\x80\x80", repeat_fffd(4), 0},
        // A valid character right after a broken one is kept.
        {"\xE2\x82\xC3\xA9", repeat_fffd(1) + "\xC3\xA9", 0},
        // Long ASCII runs before the fault (the fast path) still find the right offset.
        {"0123456789abcdefghijklmnopqrstuvwxyz\xFF",
         "0123456789abcdefghijklmnopqrstuvwxyz" + repeat_fffd(1), 36},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textkit::lossy(c.bytes), c.expected) << c.bytes;
        EXPECT_EQ(textkit::find_invalid(c.bytes), c.first_invalid) << c.bytes;
        EXPECT_EQ(textkit::is_valid(textkit::lossy(c.bytes)), true) << c.bytes;
    }
}

TEST(Utf8, DecodesScalarsAndReportsTheLengthTaken) {
    struct Case {
        std::string_view text;
        char32_t code;
        std::size_t length;
        bool valid;
    };
    const Case cases[] = {
        {"A", U'A', 1, true},
        {"\xC3\xA9x", 0xE9, 2, true},
        {"\xE2\x80\x83", 0x2003, 3, true},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        {"\xE2\x82", textkit::REPLACEMENT, 2, false},
        {"\xC3", textkit::REPLACEMENT, 1, false},
        {"\xF0\x90\x41", textkit::REPLACEMENT, 2, false},
        {"\x00"sv, 0, 1, true},
    };
    for (const auto& c : cases) {
        const textkit::Decoded d = textkit::decode_front(c.text);
        EXPECT_EQ(d.code, c.code) << c.text;
        EXPECT_EQ(d.length, c.length) << c.text;
        EXPECT_EQ(d.valid, c.valid) << c.text;
    }
    EXPECT_EQ(textkit::decode("a\xC3\xA9\xFF"), (std::u32string{U'a', 0xE9, 0xFFFD}));
}

TEST(Utf8, EncodingRoundTripsEveryScalarValue) {
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF) {
            continue;
        }
        std::string bytes;
        textkit::append_utf8(bytes, code);
        const textkit::Decoded d = textkit::decode_front(bytes);
        ASSERT_TRUE(d.valid && d.code == code && d.length == bytes.size())
            << static_cast<unsigned>(code);
    }
}

} // namespace

// Paths are shown as UTF-8 with each invalid sequence replaced by one U+FFFD.
#include "app/state.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DisplayPath, ReplacesEachInvalidSequenceOnce) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const std::string R = "\uFFFD";
    const Case cases[] = {
        {"/plain/ascii", "/plain/ascii"},
        {"/gr\u00FC\u00DFe/\u2026/\U0001F600", "/gr\u00FC\u00DFe/\u2026/\U0001F600"},
        {"caf\xE9", "caf" + R},              // Latin-1 byte
        {"\xC3", R},                         // truncated at the end
        {"\xE2\x80x", R + "x"},              // truncated three-byte form, one mark
        {"\xC0\xAF", R + R},                 // overlong: both bytes invalid
        {"\xED\xA0\x80", R + R + R},         // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R}, // above U+10FFFF
        {"\x80\xBF", R + R},                 // stray continuation bytes
        {"\xF0\x9F\x98", R},                 // four-byte form cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::display_path(c.bytes), c.shown) << c.bytes;
    }
}

} // namespace

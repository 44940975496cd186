// English size texts; the German ones are checked in german_test.cpp, which installs the
// catalogue for its whole process.
#include "content_file/format_size.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace {

struct Case {
    std::uint64_t size;
    std::string_view text;
};

constexpr Case CASES[] = {
    {0, "0 bytes"},
    {1, "1 byte"},
    {2, "2 bytes"},
    {1023, "1023 bytes"},
    {1024, "1.0 KiB (1024 bytes)"},
    {1280, "1.2 KiB (1280 bytes)"}, // 1.25 exactly: the tie goes to the even digit
    {1792, "1.8 KiB (1792 bytes)"}, // 1.75 exactly: the tie goes up to the even digit
    {1536, "1.5 KiB (1536 bytes)"},
    {1048575, "1024.0 KiB (1048575 bytes)"}, // the unit is chosen before rounding
    {1048576, "1.0 MiB (1048576 bytes)"},
    {1073741824, "1.0 GiB (1073741824 bytes)"},
    {1099511627776, "1.0 TiB (1099511627776 bytes)"},
    {1125899906842624, "1.0 PiB (1125899906842624 bytes)"},
    {1152921504606846976, "1024.0 PiB (1152921504606846976 bytes)"}, // no unit after PiB
    {std::numeric_limits<std::uint64_t>::max(), "16384.0 PiB (18446744073709551615 bytes)"},
};

TEST(FormatSize, GivesBytesBelowOneKibibyteAndOneDecimalOfTheLargestUnitAbove) {
    for (const Case& c : CASES) {
        EXPECT_EQ(content_file::format_size(c.size), c.text) << c.size;
    }
}

} // namespace

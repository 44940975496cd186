/*
 * Checks shortest_decimal() in two ways: a table fixes the exact text for chosen values, and a
 * random sweep confirms that the text reads back to the identical double without an exponent.
 */
#include "textkit/decimal.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace {

// The table covers both zeros, a point before, inside and after the digits, and the smallest and
// largest positive doubles.
TEST(Decimal, ShortestRoundTripDigitsWithoutExponent) {
    struct Case {
        double value;
        std::string expected;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {1e-7, "0.0000001"},
        {1e20, "100000000000000000000"},
        {1e23, "100000000000000000000000"},
        {std::ldexp(1.0, 60), "1152921504606847000"},
        {1e300, "1" + std::string(300, '0')},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textkit::shortest_decimal(c.value), c.expected) << c.value;
    }
}

TEST(Decimal, ReadsBackToTheSameValue) {
    // The constant seed makes every run try the same bit patterns.
    std::mt19937_64 random(20261220);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = random();
        double value;
        static_assert(sizeof value == sizeof bits);
        std::memcpy(&value, &bits, sizeof value);
        // Random bits can form NaN or infinity, which the function's precondition excludes.
        if (!std::isfinite(value)) {
            continue;
        }
        const std::string text = textkit::shortest_decimal(value);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        double back = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
        // Comparing bytes rather than values also tells -0.0 from 0.0.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    }
}

} // namespace

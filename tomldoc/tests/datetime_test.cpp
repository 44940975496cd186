/*
 * Runs date and time texts through parse_date_time and to_string. One table pairs accepted texts
 * with the notation they are written back in, another pairs malformed texts with the exact
 * message. The remaining tests look at DateTime itself: which of date, time and offset are set
 * tells the forms apart, for the reader and the writer alike.
 */
#include "tomldoc/datetime.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct RoundTrip {
    std::string_view text;
    std::string_view written; // empty: same as text
};

// Writing normalizes the separator, the case of the letters and the fraction: digits past the
// ninth are dropped and so are trailing zeros, so .500 becomes .5 and .0 disappears. An offset of
// +00:00 stays distinct from Z.
constexpr RoundTrip READS[] = {
    {"1979-05-27T07:32:00Z", ""},
    {"1979-05-27t07:32:00z", "1979-05-27T07:32:00Z"},
    {"1979-05-27 07:32:00-07:00", "1979-05-27T07:32:00-07:00"},
    {"1979-05-27T00:32:00.999999+05:30", ""},
    {"1979-05-27T00:32:00.500", "1979-05-27T00:32:00.5"},
    {"1979-05-27T00:32:00.0", "1979-05-27T00:32:00"},
    {"2000-02-29", ""},
    {"07:32:00", ""},
    {"00:00:00.1234567891234", "00:00:00.123456789"},
    {"1990-12-31T23:59:60Z", ""},
    {"2024-05-01 10:30:00+00:00", "2024-05-01T10:30:00+00:00"},
};

TEST(DateTime, ReadsTheFourFormsAndWritesThemInTomlNotation) {
    for (const auto& c : READS) {
        auto value = tomldoc::parse_date_time(c.text);
        ASSERT_TRUE(value) << c.text << ": " << value.error();
        EXPECT_EQ(tomldoc::to_string(*value), c.written.empty() ? c.text : c.written) << c.text;
    }
}

TEST(DateTime, PartsDecideTheForm) {
    auto offset = tomldoc::parse_date_time("2024-05-01T10:30:00.25-02:30");
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->date, (tomldoc::Date{2024, 5, 1}));
    // The fraction is held in nanoseconds, so .25 reads as 250000000.
    EXPECT_EQ(offset->time, (tomldoc::Time{10, 30, 0, 250000000}));
    // The sign covers hours and minutes together: -02:30 is -(2 * 60 + 30) = -150 minutes.
    EXPECT_EQ(offset->offset, (tomldoc::Offset{false, -150}));

    auto zulu = tomldoc::parse_date_time("2024-05-01T10:30:00Z");
    ASSERT_TRUE(zulu);
    EXPECT_TRUE(zulu->offset->z);

    auto date = tomldoc::parse_date_time("2024-05-01");
    ASSERT_TRUE(date);
    EXPECT_FALSE(date->time);
    EXPECT_FALSE(date->offset);

    auto time = tomldoc::parse_date_time("10:30:00");
    ASSERT_TRUE(time);
    EXPECT_FALSE(time->date);
}

struct Refused {
    std::string_view text;
    std::string_view message;
};

// 2100 divides by 100 but not by 400, so its February has 28 days, while READS accepts 2000-02-29.
// Second 60 is accepted there too; 61 is the first one refused.
constexpr Refused REFUSED[] = {
    {"", "the text is empty"},
    {"2024-13-01", "month 13 is out of range"},
    {"2024-00-01", "month 0 is out of range"},
    {"2100-02-29", "day 29 is out of range"},
    {"2024-04-31", "day 31 is out of range"},
    {"2024-5-01", "a date is written YYYY-MM-DD"},
    {"02024-05-01", "a date is written YYYY-MM-DD"},
    {"2024-05-01T10:30", "the seconds are missing"},
    {"10:30", "the seconds are missing"},
    {"24:00:00", "hour 24 is out of range"},
    {"10:60:00", "minute 60 is out of range"},
    {"10:00:61", "second 61 is out of range"},
    {"10:00:00.", "a fraction of a second needs digits after `.`"},
    {"1:00:00", "a time is written HH:MM:SS"},
    {"2024-05-01X10:00:00", "unexpected text after the date"},
    {"2024-05-01T", "a time is written HH:MM:SS"},
    {"10:00:00Z", "unexpected text after the time"},
    {"2024-05-01T10:00:00+25:00", "offset +25:00 is out of range"},
    {"2024-05-01T10:00:00+1:00", "an offset is written Z or +HH:MM"},
    {"2024-05-01T10:00:00Zx", "an offset is written Z or +HH:MM"},
};

TEST(DateTime, RefusesMalformedTextsWithAShortReason) {
    for (const auto& c : REFUSED) {
        auto value = tomldoc::parse_date_time(c.text);
        ASSERT_FALSE(value) << c.text;
        EXPECT_EQ(value.error(), c.message) << c.text;
    }
}

TEST(DateTime, WritesValuesBuiltInCode) {
    tomldoc::DateTime value;
    value.date = tomldoc::Date{5, 1, 2};
    value.time = tomldoc::Time{3, 4, 5, 7};
    value.offset = tomldoc::Offset{false, 0};
    // The year is padded to four digits and the 7 nanoseconds to nine.
    EXPECT_EQ(tomldoc::to_string(value), "0005-01-02T03:04:05.000000007+00:00");
    value.date.reset(); // a time alone never carries an offset
    EXPECT_EQ(tomldoc::to_string(value), "03:04:05.000000007");
}

} // namespace

// TOML date-times: the four forms (offset date-time, local date-time, local date, local time),
// read from and written in TOML notation.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tomldoc {

struct Date {
    std::uint16_t year = 1970;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    friend bool operator==(const Date&, const Date&) = default;
};

struct Time {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint32_t nanosecond = 0; // fraction of the second; digits past the ninth are dropped
    friend bool operator==(const Time&, const Time&) = default;
};

// "Z" and "+00:00" are the same instant but are written differently.
struct Offset {
    bool z = false;           // written as "Z"
    std::int16_t minutes = 0; // minutes east of UTC when not `z`
    friend bool operator==(const Offset&, const Offset&) = default;
};

// Which parts are present decides the form: date+time+offset, date+time, date, or time.
// An offset is only ever present together with a date and a time.
struct DateTime {
    std::optional<Date> date;
    std::optional<Time> time;
    std::optional<Offset> offset;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Reads exactly one date-time covering the whole text (separator "T", "t" or a space; "Z"/"z";
// an optional fraction). The error is a short English phrase without position, for example
// "month 13 is out of range"; callers put it after their own context.
[[nodiscard]] std::expected<DateTime, std::string> parse_date_time(std::string_view text);

// TOML notation: 1979-05-27T07:32:00Z, 1979-05-27T07:32:00.5-07:00, 1979-05-27, 07:32:00.
// The fraction is written with its trailing zeros removed, and not at all when zero.
std::string to_string(const DateTime& value);

} // namespace tomldoc

// Reading and writing the four TOML date-time forms. The reader is strict RFC 3339 as TOML 1.0
// uses it: two-digit fields, seconds required, "T", "t" or a space between date and time.
#include "tomldoc/datetime.hpp"

#include <cstdio>

namespace tomldoc {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads exactly `count` digits at `pos`.
bool read_digits(std::string_view text, std::size_t pos, std::size_t count, unsigned& out) {
    // The length is checked before any byte is read, so callers may pass a `pos` near or past the
    // end. `out` is written only on success.
    if (pos + count > text.size()) {
        return false;
    }
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (!is_digit(c)) {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    out = value;
    return true;
}

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool is_leap(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must already be within 1 to 12, because it indexes the table; read_date checks it first.
unsigned days_in_month(unsigned year, unsigned month) {
    static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// Reads "YYYY-MM-DD" at the start of `text`.
std::expected<Date, std::string> read_date(std::string_view text) {
    unsigned year = 0, month = 0, day = 0;
    // The order matters: each size check guards the separator read after it, and `||` stops at the
    // first failure. Text after the tenth byte is left for parse_date_time to judge.
    if (!read_digits(text, 0, 4, year) || text.size() < 5 || text[4] != '-' ||
        !read_digits(text, 5, 2, month) || text.size() < 8 || text[7] != '-' ||
        !read_digits(text, 8, 2, day)) {
        return fail("a date is written YYYY-MM-DD");
    }
    if (month < 1 || month > 12) {
        return fail("month " + std::to_string(month) + " is out of range");
    }
    if (day < 1 || day > days_in_month(year, month)) {
        return fail("day " + std::to_string(day) + " is out of range");
    }
    return Date{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month),
                static_cast<std::uint8_t>(day)};
}

// Reads "HH:MM:SS" with an optional fraction from the start of `text`; `used` receives the
// length read.
std::expected<Time, std::string> read_time(std::string_view text, std::size_t& used) {
    unsigned hour = 0, minute = 0, second = 0;
    if (!read_digits(text, 0, 2, hour) || text.size() < 3 || text[2] != ':' ||
        !read_digits(text, 3, 2, minute)) {
        return fail("a time is written HH:MM:SS");
    }
    // Tested apart from the other shape errors so that "07:32" gets a message naming what it
    // lacks.
    if (text.size() < 6 || text[5] != ':') {
        return fail("the seconds are missing");
    }
    if (!read_digits(text, 6, 2, second)) {
        return fail("a time is written HH:MM:SS");
    }
    if (hour > 23) {
        return fail("hour " + std::to_string(hour) + " is out of range");
    }
    if (minute > 59) {
        return fail("minute " + std::to_string(minute) + " is out of range");
    }
    // 60 is a leap second, which the notation allows.
    if (second > 60) {
        return fail("second " + std::to_string(second) + " is out of range");
    }
    Time time{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
              static_cast<std::uint8_t>(second), 0};
    // "HH:MM:SS" takes eight bytes, so a fraction can only start here.
    std::size_t pos = 8;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t digits = 0;
        std::uint32_t nanos = 0;
        while (pos < text.size() && is_digit(text[pos])) {
            // Further digits are still consumed, so that they don't count as trailing text, but
            // adding them could overflow 32 bits; nine digits reach at most 999999999.
            if (digits < 9) {
                nanos = nanos * 10 + static_cast<std::uint32_t>(text[pos] - '0');
            }
            ++digits;
            ++pos;
        }
        if (digits == 0) {
            return fail("a fraction of a second needs digits after `.`");
        }
        // Scales a short fraction to nanoseconds: ".5" gives 5 after one digit, and eight more
        // multiplications by ten make it 500000000.
        for (std::size_t i = digits; i < 9; ++i) {
            nanos *= 10;
        }
        time.nanosecond = nanos;
    }
    used = pos;
    return time;
}

// Reads "Z" or "+HH:MM"/"-HH:MM" making up all of `text`.
std::expected<Offset, std::string> read_offset(std::string_view text) {
    if (text == "Z" || text == "z") {
        return Offset{true, 0};
    }
    unsigned hours = 0, minutes = 0;
    // The exact size comes first: it makes the fixed indexes valid and also rejects anything after
    // the offset.
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || !read_digits(text, 1, 2, hours) ||
        text[3] != ':' || !read_digits(text, 4, 2, minutes)) {
        return fail("an offset is written Z or +HH:MM");
    }
    if (hours > 23 || minutes > 59) {
        return fail("offset " + std::string(text) + " is out of range");
    }
    // The sign applies to hours and minutes together: "-07:30" becomes -(7 * 60 + 30) = -450. The
    // largest magnitude, 23:59, is 1439 and fits 16 bits.
    int total = static_cast<int>(hours * 60 + minutes);
    return Offset{false, static_cast<std::int16_t>(text[0] == '-' ? -total : total)};
}

// The remainder keeps the result at two digits whatever value is passed.
std::string two(unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02u", value % 100);
    return buffer;
}

} // namespace

std::expected<DateTime, std::string> parse_date_time(std::string_view text) {
    if (text.empty()) {
        return fail("the text is empty");
    }
    DateTime result;
    std::size_t pos = 0;
    // A local time has its first ":" before any "-"; everything else is read as a date.
    auto colon = text.find(':');
    // With no "-", find returns npos, which is not below any colon position, so "07:32:00" is a
    // time. In "07:32:00-07:00" the colon at 2 also precedes the "-" at 8. Text without a colon
    // goes to read_date, whose error it then gets.
    bool has_date = colon == std::string_view::npos || text.find('-') < colon;
    if (has_date) {
        auto date = read_date(text);
        if (!date) {
            return fail(date.error());
        }
        result.date = *date;
        // A successful read_date has matched exactly ten bytes.
        pos = 10;
        if (pos == text.size()) {
            return result;
        }
        char sep = text[pos];
        if (sep != 'T' && sep != 't' && sep != ' ') {
            return fail("unexpected text after the date");
        }
        ++pos;
    }
    std::size_t used = 0;
    // `used` counts from the start of this substring, hence the addition to `pos` below. If the
    // text ends right after the separator, the substring is empty and read_time reports the error.
    auto time = read_time(text.substr(pos), used);
    if (!time) {
        return fail(time.error());
    }
    result.time = *time;
    pos += used;
    if (pos == text.size()) {
        return result;
    }
    // An offset needs a date, so "07:32:00Z" is refused here before read_offset sees it.
    if (!has_date) {
        return fail("unexpected text after the time");
    }
    auto offset = read_offset(text.substr(pos));
    if (!offset) {
        return fail(offset.error());
    }
    result.offset = *offset;
    return result;
}

// Writes whichever parts are present without checking ranges; an offset lacking a date or a time
// is left out.
std::string to_string(const DateTime& value) {
    std::string out;
    if (value.date) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%04u", static_cast<unsigned>(value.date->year));
        out += buffer;
        out += '-';
        out += two(value.date->month);
        out += '-';
        out += two(value.date->day);
    }
    if (value.time) {
        if (value.date) {
            out += 'T';
        }
        out += two(value.time->hour);
        out += ':';
        out += two(value.time->minute);
        out += ':';
        out += two(value.time->second);
        if (value.time->nanosecond != 0) {
            char buffer[16];
            // Padding to nine digits keeps leading zeros, which carry the place value: 50000000
            // becomes "050000000" and, once trimmed, "05".
            std::snprintf(buffer, sizeof buffer, "%09u",
                          static_cast<unsigned>(value.time->nanosecond % 1000000000u));
            std::string fraction = buffer;
            while (!fraction.empty() && fraction.back() == '0') {
                fraction.pop_back();
            }
            out += '.';
            out += fraction;
        }
        if (value.date && value.offset) {
            if (value.offset->z) {
                out += 'Z';
            } else {
                int minutes = value.offset->minutes;
                // The sign is written separately and the division works on the magnitude, so -30
                // comes out as "-00:30", though its hour part is zero.
                out += minutes < 0 ? '-' : '+';
                unsigned magnitude = static_cast<unsigned>(minutes < 0 ? -minutes : minutes);
                out += two(magnitude / 60);
                out += ':';
                out += two(magnitude % 60);
            }
        }
    }
    return out;
}

} // namespace tomldoc

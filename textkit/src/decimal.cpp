// The shortest round-trip decimal of a double in plain positional notation.
#include "textkit/decimal.hpp"

#include <array>
#include <charconv>
#include <cstdlib>

namespace textkit {

std::string shortest_decimal(double value) {
    // The scientific form without a precision carries exactly the shortest round-trip digits:
    // "-d.ddde+XX". Those digits are then placed around the decimal point.
    std::array<char, 32> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::scientific);
    (void)ec; // 32 characters hold every double's scientific form
    const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

    const std::size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());

    std::string out;
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    // digits = d0 d1 d2 ..., value = d0.d1d2... x 10^exponent; the point goes after
    // exponent + 1 digits.
    const long point = static_cast<long>(exponent) + 1;
    const long count = static_cast<long>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point), std::string::npos);
    }
    return out;
}

} // namespace textkit

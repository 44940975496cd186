// Sizes for people: binary units, one decimal, and always the exact byte count beside it.
#include "content_file/format_size.hpp"

#include <app_text/app_text.hpp>
#include <glossa/glossa.hpp>

#include <array>
#include <charconv>
#include <string_view>

namespace content_file {

namespace {

std::string decimal(std::uint64_t n) {
    std::array<char, 24> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
    (void)ec;
    return std::string(buffer.data(), end);
}

// to_chars rounds the exact binary value (ties to even) and, unlike printf, ignores the C
// locale, so a German LC_NUMERIC cannot turn the point into a comma.
std::string one_decimal(double value) {
    std::array<char, 48> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::fixed, 1);
    (void)ec;
    return std::string(buffer.data(), end);
}

} // namespace

std::string format_size(std::uint64_t size) {
    std::string count = decimal(size);
    if (size < 1024) {
        return glossa::format_named(app_text::trn("{n} byte", "{n} bytes", size), {{"n", count}});
    }
    static constexpr std::array<std::string_view, 5> UNITS = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    // The unit is chosen before rounding, so 1048575 bytes stay "1024.0 KiB".
    double quotient = static_cast<double>(size) / 1024.0;
    std::size_t unit = 0;
    while (quotient >= 1024.0 && unit + 1 < UNITS.size()) {
        quotient /= 1024.0;
        ++unit;
    }
    return glossa::format_named(
        app_text::tr("{size} {unit} ({n} bytes)"),
        {{"size", one_decimal(quotient)}, {"unit", UNITS[unit]}, {"n", count}});
}

} // namespace content_file

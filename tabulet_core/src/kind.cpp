// Kind rules: classification, defaults and the conversions offered by the kind menus.
#include "tabulet_core/kind.hpp"
#include "tabulet_core/text.hpp"

#include "textkit/decimal.hpp"
#include "textkit/space.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace tabulet_core {

namespace {

// Reached when one of the date-time literals written in this file does not parse. Aborting rather
// than returning lets fixed_date_time always hand back a value.
[[noreturn]] void internal_error(const char* what) {
    std::fprintf(stderr, "tabulet: internal error: cannot parse %s\n", what);
    std::abort();
}

// Only for literals in the code: a failed parse ends the program, so typed or document text must
// go through tomldoc::parse_date_time and have its result checked. `what` only appears in the
// error message.
tomldoc::DateTime fixed_date_time(std::string_view literal, const char* what) {
    auto parsed = tomldoc::parse_date_time(literal);
    if (!parsed) {
        internal_error(what);
    }
    return *parsed;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Sets the data and nothing else, so a result starts without decor; retype_value in
// document_edits.cpp moves the old decor onto it afterwards.
tomldoc::Value make_value(tomldoc::ValueData data) {
    tomldoc::Value value;
    value.data = std::move(data);
    return value;
}

// Accepts a whole decimal number with optional sign and outer white space. Empty text, trailing
// characters ("12a") and numbers outside the 64-bit range all give nothing.
std::optional<std::int64_t> read_integer(std::string_view text) {
    text = textkit::trim_ascii(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars would accept a "-" after the removed "+", so a digit is required here: "+5"
        // reads as 5, "+-5" is refused.
        if (text.empty() || !is_digit(text.front())) {
            return std::nullopt;
        }
    }
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

// The sign is taken off first and put back at the end, so from_chars only sees an unsigned number.
// It also reads "inf" and "nan", which lets the texts made by float_text be read back.
std::optional<double> read_float(std::string_view text) {
    text = textkit::trim_ascii(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars takes a "-" itself but never a "+"; a second sign is never allowed.
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return std::nullopt;
    }
    double number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Checked before the error code, because an out-of-range number also reports where it ended:
    // "1e400x" is refused here instead of becoming infinity.
    if (end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        // Readable but beyond the range: overflow goes to infinity, underflow to zero.
        auto exponent = text.find_first_of("eE");
        bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() &&
                    text[exponent + 1] == '-';
        // from_chars leaves `number` untouched when the result is out of range, so it has to be
        // set by hand.
        number = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (error != std::errc{}) {
        return std::nullopt;
    }
    // Negating last carries the sign over to infinity and zero too: "-1e400" gives -inf and "-0"
    // gives negative zero.
    return negative ? -number : number;
}

std::string float_text(double number) {
    if (std::isnan(number)) {
        return "NaN";
    }
    if (std::isinf(number)) {
        return number < 0 ? "-inf" : "inf";
    }
    return textkit::shortest_decimal(number);
}

// Arrays and inline tables have no text form and give nothing. Strings give nothing as well, but
// convert_to_kind has already returned those as they are.
std::optional<std::string> text_of(const tomldoc::ValueData& data) {
    if (auto* integer = std::get_if<std::int64_t>(&data)) {
        return std::to_string(*integer);
    }
    if (auto* number = std::get_if<double>(&data)) {
        return float_text(*number);
    }
    if (auto* boolean = std::get_if<bool>(&data)) {
        return *boolean ? "true" : "false";
    }
    if (auto* date_time = std::get_if<tomldoc::DateTime>(&data)) {
        return tomldoc::to_string(*date_time);
    }
    return std::nullopt;
}

std::optional<std::int64_t> integer_of(const tomldoc::ValueData& data) {
    if (auto* text = std::get_if<std::string>(&data)) {
        return read_integer(*text);
    }
    if (auto* number = std::get_if<double>(&data)) {
        // Only whole numbers convert, so nothing is rounded: 3.0 gives 3, 3.5 gives nothing. The
        // bound lies just under the largest 64-bit integer (about 9.22e18), because casting a
        // double beyond the range is undefined behaviour.
        if (std::isfinite(*number) && std::trunc(*number) == *number &&
            std::fabs(*number) < 9.2e18) {
            return static_cast<std::int64_t>(*number);
        }
    }
    return std::nullopt;
}

std::optional<double> float_of(const tomldoc::ValueData& data) {
    if (auto* text = std::get_if<std::string>(&data)) {
        return read_float(*text);
    }
    if (auto* integer = std::get_if<std::int64_t>(&data)) {
        // A double holds integers exactly only up to 2^53; larger ones may be rounded, as
        // 9007199254740993 becomes 9007199254740992.
        return static_cast<double>(*integer);
    }
    return std::nullopt;
}

// Only the exact lower-case words count; "True", "1" and numeric values give nothing.
std::optional<bool> boolean_of(const tomldoc::ValueData& data) {
    if (auto* text = std::get_if<std::string>(&data)) {
        auto trimmed = textkit::trim_ascii(*text);
        if (trimmed == "true") {
            return true;
        }
        if (trimmed == "false") {
            return false;
        }
    }
    return std::nullopt;
}

// Builds the result from the parts `kind` needs: parts the source lacks come from
// 1970-01-01T00:00:00Z, and parts the kind does not have are dropped. The local date 2024-05-01
// becomes 2024-05-01T00:00:00Z as an offset date-time. Dropping an offset does not shift the clock
// time.
std::optional<tomldoc::DateTime> date_time_of(const tomldoc::ValueData& data, ValueKind kind) {
    std::optional<tomldoc::DateTime> source;
    if (auto* text = std::get_if<std::string>(&data)) {
        // Text is read without the one-digit-hour repair that parse_date_time_entry makes.
        auto parsed = tomldoc::parse_date_time(textkit::trim_ascii(*text));
        if (parsed) {
            source = *parsed;
        }
    } else if (auto* date_time = std::get_if<tomldoc::DateTime>(&data)) {
        source = *date_time;
    }
    if (!source) {
        return std::nullopt;
    }
    tomldoc::DateTime result;
    if (kind == KIND_OFFSET_DATE_TIME || kind == KIND_LOCAL_DATE_TIME || kind == KIND_LOCAL_DATE) {
        result.date = source->date ? *source->date : *fixed_date_time("1970-01-01", "a date").date;
    }
    if (kind == KIND_OFFSET_DATE_TIME || kind == KIND_LOCAL_DATE_TIME || kind == KIND_LOCAL_TIME) {
        result.time = source->time ? *source->time : *fixed_date_time("00:00:00", "a time").time;
    }
    if (kind == KIND_OFFSET_DATE_TIME) {
        result.offset = source->offset
                            ? *source->offset
                            : *fixed_date_time("1970-01-01T00:00:00Z", "an offset").offset;
    }
    return result;
}

} // namespace

std::string_view kind_label(ValueKind kind) {
    switch (kind) {
    case KIND_INTEGER:
        return tr("integer");
    case KIND_FLOAT:
        return tr("float");
    case KIND_BOOLEAN:
        return tr("boolean");
    case KIND_OFFSET_DATE_TIME:
        return tr("offset date-time");
    case KIND_LOCAL_DATE_TIME:
        return tr("local date-time");
    case KIND_LOCAL_DATE:
        return tr("local date");
    case KIND_LOCAL_TIME:
        return tr("local time");
    case KIND_ARRAY:
        return tr("array");
    case KIND_INLINE_TABLE:
        return tr("inline table");
    case KIND_TABLE:
        return tr("table");
    // KIND_TEXT has no case of its own and is served here together with unknown codes.
    default:
        return tr("text");
    }
}

// The order of the tests matters: an offset counts only once both date and time are known to be
// present.
ValueKind kind_of(const tomldoc::DateTime& value) {
    if (!value.date) {
        return KIND_LOCAL_TIME;
    }
    if (!value.time) {
        return KIND_LOCAL_DATE;
    }
    return value.offset ? KIND_OFFSET_DATE_TIME : KIND_LOCAL_DATE_TIME;
}

ValueKind kind_of(const tomldoc::Value& value) {
    // Each alternative of the value's variant needs an overload here, so a new TOML type means a
    // new line and a kind code to go with it.
    struct Visit {
        ValueKind operator()(const std::string&) const { return KIND_TEXT; }
        ValueKind operator()(std::int64_t) const { return KIND_INTEGER; }
        ValueKind operator()(double) const { return KIND_FLOAT; }
        ValueKind operator()(bool) const { return KIND_BOOLEAN; }
        ValueKind operator()(const tomldoc::DateTime& date_time) const {
            return kind_of(date_time);
        }
        ValueKind operator()(const tomldoc::Array&) const { return KIND_ARRAY; }
        ValueKind operator()(const tomldoc::InlineTable&) const { return KIND_INLINE_TABLE; }
    };
    return std::visit(Visit{}, value.data);
}

std::optional<tomldoc::Value> default_value(ValueKind kind) {
    const char* what = "a fixed datetime literal";
    switch (kind) {
    case KIND_TEXT:
        return make_value(std::string());
    case KIND_INTEGER:
        // The explicit type selects the integer alternative of the variant, rather than leaving
        // the choice to conversion rules.
        return make_value(std::int64_t{0});
    case KIND_FLOAT:
        return make_value(0.0);
    case KIND_BOOLEAN:
        return make_value(false);
    case KIND_OFFSET_DATE_TIME:
        return make_value(fixed_date_time("1970-01-01T00:00:00Z", what));
    case KIND_LOCAL_DATE_TIME:
        return make_value(fixed_date_time("1970-01-01T00:00:00", what));
    case KIND_LOCAL_DATE:
        return make_value(fixed_date_time("1970-01-01", what));
    case KIND_LOCAL_TIME:
        return make_value(fixed_date_time("00:00:00", what));
    case KIND_ARRAY:
        return make_value(tomldoc::Array{});
    case KIND_INLINE_TABLE:
        return make_value(tomldoc::InlineTable{});
    default:
        // insert_key for inline tables and append_element rely on this empty result to refuse
        // KIND_TABLE and unknown codes.
        return std::nullopt;
    }
}

tomldoc::Item default_item(ValueKind kind) {
    tomldoc::Item item;
    if (kind == KIND_TABLE) {
        item.data = tomldoc::Table{};
    } else if (auto value = default_value(kind)) {
        item.data = std::move(*value);
    } else {
        // Since unknown codes turn into text here, insert_key for tables rejects them before it
        // calls this function.
        item.data = make_value(std::string());
    }
    return item;
}

std::optional<tomldoc::Value> convert_to_kind(const tomldoc::Value& value, ValueKind kind) {
    if (kind > KIND_TABLE) {
        return std::nullopt;
    }
    if (kind_of(value) == kind) {
        // This copy keeps its decor, unlike the results built below.
        return value;
    }
    if (auto* array = std::get_if<tomldoc::Array>(&value.data)) {
        // An array with exactly one element converts as that element would. The call recurses, so
        // [[5]] as an integer gives 5, while [] and [1, 2] go on to the switch and find no
        // conversion.
        if (kind <= KIND_LOCAL_TIME && array->values.size() == 1) {
            auto converted = convert_to_kind(array->values.front(), kind);
            if (converted) {
                // An element already of the wanted kind comes back with its own decor, which
                // described its place inside the array.
                converted->decor = {};
            }
            return converted;
        }
    }
    switch (kind) {
    case KIND_TEXT:
        if (auto text = text_of(value.data)) {
            return make_value(std::move(*text));
        }
        return std::nullopt;
    case KIND_INTEGER:
        if (auto integer = integer_of(value.data)) {
            return make_value(*integer);
        }
        return std::nullopt;
    case KIND_FLOAT:
        if (auto number = float_of(value.data)) {
            return make_value(*number);
        }
        return std::nullopt;
    case KIND_BOOLEAN:
        if (auto boolean = boolean_of(value.data)) {
            return make_value(*boolean);
        }
        return std::nullopt;
    case KIND_OFFSET_DATE_TIME:
    case KIND_LOCAL_DATE_TIME:
    case KIND_LOCAL_DATE:
    case KIND_LOCAL_TIME:
        if (auto date_time = date_time_of(value.data, kind)) {
            return make_value(*date_time);
        }
        return std::nullopt;
    case KIND_ARRAY: {
        tomldoc::Value element = value;
        // Any value that is not an array is wrapped as the only element, 5 becoming [5]. The
        // element's decor is cleared because retype_value puts the old decor on the new array;
        // keeping both would write the comment twice. Wrapping adds a nesting level, which
        // too_deep measures on the converted value.
        element.decor = {};
        tomldoc::Array array;
        array.values.push_back(std::move(element));
        return make_value(std::move(array));
    }
    // KIND_TABLE always ends here, since no value can be a table; retype_key uses
    // tomldoc::inline_table_to_table for that. No other kind converts to an inline table either.
    default:
        return std::nullopt;
    }
}

std::optional<tomldoc::DateTime> parse_date_time_entry(std::string_view text) {
    text = textkit::trim_ascii(text);
    if (auto parsed = tomldoc::parse_date_time(text)) {
        return *parsed;
    }
    auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    // Walks back over the digits before the first ":" to find where the hour starts. In
    // "2024-05-01 7:30:00" the colon is at 12 and the run starts at 11, so the "0" goes in at 11,
    // after the date.
    std::size_t run = colon;
    while (run > 0 && is_digit(text[run - 1])) {
        --run;
    }
    // Only a single digit is repaired. With two digits the hour is not what failed, and with none,
    // as in ":30", there is no hour to complete.
    if (colon - run != 1) {
        return std::nullopt;
    }
    std::string repaired;
    repaired.reserve(text.size() + 1);
    repaired.append(text.substr(0, run));
    repaired.push_back('0');
    repaired.append(text.substr(run));
    if (auto parsed = tomldoc::parse_date_time(repaired)) {
        return *parsed;
    }
    return std::nullopt;
}

} // namespace tabulet_core

// toml-decode: reads a TOML document on standard input and writes it on standard output in the
// tagged JSON form of the public TOML compliance suite (exit 0), or the parse error on standard
// error (exit 1). With --echo it writes the parsed document back as TOML instead; --help and
// --version answer, and anything else is refused with the usage line (exit 2).
#include "textkit/escape.hpp"
#include "tomldoc/document.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace {

void json_string(std::string& out, std::string_view text) {
    textkit::append_json_string(out, text);
}

// Every scalar takes this shape, with its value as a JSON string even for numbers and booleans:
// the integer 42 becomes {"type":"integer","value":"42"}. A 64-bit integer therefore keeps all its
// digits in JSON readers that hold numbers as doubles.
void tagged(std::string& out, std::string_view type, std::string_view value) {
    out += "{\"type\":";
    json_string(out, type);
    out += ",\"value\":";
    json_string(out, value);
    out += '}';
}

// NaN and the infinities are handled first so that their spelling is fixed here; the sign of a NaN
// is dropped.
std::string float_text(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Without a precision argument, to_chars writes the shortest text that reads back as the same
    // double, so 0.1 gives "0.1" and 1.0 gives "1". That text fits easily in 64 bytes. It is not
    // null-terminated, so the string is built from the end pointer.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Declared ahead because the writers recurse into one another: a value may be an inline table,
// whose entries are items, which may again hold values.
void json_table(std::string& out, const std::vector<tomldoc::Entry>& entries);
void json_item(std::string& out, const tomldoc::Item& item);

void json_value(std::string& out, const tomldoc::Value& value) {
    const auto& data = value.data;
    if (const auto* text = std::get_if<std::string>(&data)) {
        tagged(out, "string", *text);
    } else if (const auto* number = std::get_if<std::int64_t>(&data)) {
        tagged(out, "integer", std::to_string(*number));
    } else if (const auto* real = std::get_if<double>(&data)) {
        tagged(out, "float", float_text(*real));
    } else if (const auto* flag = std::get_if<bool>(&data)) {
        tagged(out, "bool", *flag ? "true" : "false");
    } else if (const auto* when = std::get_if<tomldoc::DateTime>(&data)) {
        // The type follows from which parts are present, and the order of the tests matters.
        // 07:32:00 has no date and is "time-local"; 1979-05-27 has no time and is "date-local".
        // The offset decides only when both parts exist: with one it is "datetime", without it
        // "datetime-local".
        std::string_view type = !when->date    ? "time-local"
                                : !when->time  ? "date-local"
                                : when->offset ? "datetime"
                                               : "datetime-local";
        tagged(out, type, tomldoc::to_string(*when));
    } else if (const auto* array = std::get_if<tomldoc::Array>(&data)) {
        // Arrays and tables are written as plain JSON containers without a type tag; only the
        // scalars inside them are tagged. An empty array gives [].
        out += '[';
        for (std::size_t i = 0; i < array->values.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            json_value(out, array->values[i]);
        }
        out += ']';
    } else if (const auto* table = std::get_if<tomldoc::InlineTable>(&data)) {
        json_table(out, table->entries);
    }
}

void json_table(std::string& out, const std::vector<tomldoc::Entry>& entries) {
    out += '{';
    bool first = true;
    for (const auto& entry : entries) {
        // An entry may hold no item. It must be skipped before the comma and key are written,
        // since json_item writes nothing for it and the key would be left without a value.
        if (entry.item.is_none()) {
            continue;
        }
        if (!first) {
            out += ',';
        }
        // Cleared only once an entry is really written, so skipped entries at the start leave no
        // leading comma. An index test like the one used for arrays would not do here.
        first = false;
        json_string(out, *entry.key.text);
        out += ':';
        json_item(out, entry.item);
    }
    out += '}';
}

// Dispatches on the kind of item. Standard tables and inline tables both end up in json_table, so
// they look the same in the JSON; an array of tables becomes a JSON array of objects.
void json_item(std::string& out, const tomldoc::Item& item) {
    if (const auto* value = item.as_value()) {
        json_value(out, *value);
    } else if (const auto* table = item.as_table()) {
        json_table(out, table->entries);
    } else if (const auto* tables = item.as_array_of_tables()) {
        out += '[';
        for (std::size_t i = 0; i < tables->tables.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            json_table(out, tables->tables[i].entries);
        }
        out += ']';
    }
}

constexpr std::string_view USAGE = "usage: toml-decode [--echo] < FILE.toml\n";
constexpr std::string_view HELP =
    "Reads a TOML document on standard input and writes it on standard output as the tagged\n"
    "JSON of the TOML compliance suite (toml-lang/toml-test), or the parse error on standard\n"
    "error.\n"
    "\n"
    "  --echo        write the parsed document back as TOML instead\n"
    "  -h, --help    show this text and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "Exit status: 0 when the document parsed, 1 when it did not, 2 for wrong arguments.\n";

// Whether the document goes back out as TOML, or the exit status when the command line asked
// for something else or was wrong.
std::variant<bool, int> read_command_line(int argc, char** argv) {
    // Arguments are handled from left to right and the first one that is not --echo settles the
    // result: "--echo --help" prints the help, while "--bad --help" is refused with 2.
    bool echo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
            std::fwrite(HELP.data(), 1, HELP.size(), stdout);
            // The flush comes first because a failed write of buffered output may show up only
            // then. The result is an int, which selects the status alternative of the variant.
            return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
        }
        if (arg == "--version") {
            std::puts("toml-decode " QQ_VERSION);
            return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
        }
        if (arg == "--echo") {
            echo = true;
            continue;
        }
        // The size test guards front() against an empty argument and also sends a lone "-" to the
        // unexpected-argument message.
        if (arg.size() > 1 && arg.front() == '-') {
            std::fprintf(stderr, "toml-decode: unknown option %s\n", argv[i]);
        } else {
            std::fprintf(stderr,
                         "toml-decode: unexpected argument %s (the document is read "
                         "from standard input)\n",
                         argv[i]);
        }
        std::fwrite(USAGE.data(), 1, USAGE.size(), stderr);
        return 2;
    }
    // Must stay a bool: the type returned picks the alternative, and an int here would make main
    // exit at once instead of reading the document.
    return echo;
}

} // namespace

int main(int argc, char** argv) {
    const std::variant<bool, int> command = read_command_line(argc, argv);
    if (const int* status = std::get_if<int>(&command)) {
        return *status;
    }
    const bool echo = std::get<bool>(command);
    // Stream buffer iterators copy the bytes unformatted, keeping the spaces and newlines that
    // formatted reads would skip. The extra parentheses stop the line from being parsed as a
    // function declaration.
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto document = tomldoc::parse_owned(std::move(input));
    if (!document) {
        std::cerr << document.error().text() << '\n';
        return 1;
    }
    std::string out;
    if (echo) {
        out = tomldoc::to_string(*document);
    } else {
        // The root is written as an ordinary table, so an empty document gives {}. The newline is
        // added only to the JSON; echoed TOML goes out just as to_string returns it.
        json_table(out, document->root.entries);
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

// Runs the TOML 1.0.0 cases of the public compliance suite, in place, through toml-decode:
// valid cases must decode to the expected tagged JSON and echo byte for byte, invalid ones must
// be refused.
#include "textkit/utf8.hpp"
#include "tomldoc/datetime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Just enough JSON for the suite's files: objects, arrays and strings.
struct Json {
    // Tells which of the fields below holds the content: text for a string, items for an array,
    // members for an object.
    enum Kind { string, array, object } kind = string;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;
};

// A recursive descent reader with one position that only moves forward. It keeps a view, so the
// text must outlive it, and an instance reads one document.
class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // Succeeds only if nothing but whitespace follows the value, so trailing output from the
    // decoder counts as a failure.
    bool read(Json& out) {
        if (!value(out)) {
            return false;
        }
        space();
        return pos_ == text_.size();
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;

    void space() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
    }
    // Skips whitespace, then consumes the character only if it matches. After a failed call the
    // next token is still there, so callers can try one alternative after another.
    bool eat(char c) {
        space();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool string(std::string& out) {
        if (!eat('"')) {
            return false;
        }
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character has nothing to escape, so the string is refused.
            if (pos_ >= text_.size()) {
                return false;
            }
            char e = text_[pos_++];
            switch (e) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                auto hex = [&](std::uint32_t& code) {
                    if (pos_ + 4 > text_.size()) {
                        return false;
                    }
                    code = static_cast<std::uint32_t>(
                        std::stoul(std::string(text_.substr(pos_, 4)), nullptr, 16));
                    pos_ += 4;
                    return true;
                };
                std::uint32_t code = 0;
                if (!hex(code)) {
                    return false;
                }
                if (code >= 0xD800 && code < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
                    pos_ += 2;
                    std::uint32_t low = 0;
                    if (!hex(low)) {
                        return false;
                    }
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                textkit::append_utf8(out, code);
                break;
            }
            // The quote, the backslash and the slash stand for themselves.
            default:
                out += e;
            }
        }
        return eat('"');
    }
    bool value(Json& out) {
        space();
        if (pos_ >= text_.size()) {
            return false;
        }
        // Only looks at the quote, because string() consumes it itself.
        if (text_[pos_] == '"') {
            out.kind = Json::string;
            return string(out.text);
        }
        if (eat('[')) {
            out.kind = Json::array;
            // The empty array is handled first, since the loop below demands a value after the
            // bracket and after every comma.
            if (eat(']')) {
                return true;
            }
            do {
                out.items.emplace_back();
                if (!value(out.items.back())) {
                    return false;
                }
            } while (eat(','));
            return eat(']');
        }
        if (eat('{')) {
            out.kind = Json::object;
            if (eat('}')) {
                return true;
            }
            do {
                std::string key;
                // The short-circuit order matters: the key must be read before it is used to
                // create the member that receives the value.
                if (!string(key) || !eat(':') || !value(out.members[key])) {
                    return false;
                }
            } while (eat(','));
            return eat('}');
        }
        // Bare numbers, true, false and null end up here and are refused, as scalars are expected
        // in tagged string form.
        return false;
    }
};

// A TOML table may itself have the keys "type" and "value". Its "type" is then an object rather
// than a plain string, which tells it apart from a tagged scalar.
bool is_tagged(const Json& json) {
    return json.kind == Json::object && json.members.size() == 2 && json.members.count("type") &&
           json.members.count("value") && json.members.at("type").kind == Json::string;
}

// Seconds and nanoseconds of an offset date-time, for comparing instants.
std::pair<long long, std::uint32_t> instant(const tomldoc::DateTime& value) {
    // Counts days since 1970-01-01 in years that start in March, so the leap day falls at the end.
    // For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 +
    // 135080 - 719468 = 0.
    auto days_from_civil = [](long long y, unsigned m, unsigned d) {
        y -= m <= 2;
        long long era = (y >= 0 ? y : y - 399) / 400;
        long long yoe = y - era * 400;
        long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    };
    long long seconds =
        days_from_civil(value.date->year, value.date->month, value.date->day) * 86400 +
        value.time->hour * 3600 + value.time->minute * 60 + value.time->second;
    if (!value.offset->z) {
        // Brings local time back to UTC: 13:00 at an offset of 60 minutes loses 3600 seconds and
        // equals 12:00Z.
        seconds -= value.offset->minutes * 60;
    }
    return {seconds, value.time->nanosecond};
}

// Compares by meaning where one value has several spellings, so the floats 1e3 and 1000.0 match.
// Strings and booleans must match exactly.
bool same_leaf(const std::string& type, const std::string& a, const std::string& b) {
    if (type == "float") {
        double x = std::strtod(a.c_str(), nullptr), y = std::strtod(b.c_str(), nullptr);
        // NaN is unequal to itself, so two NaNs need their own test.
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    if (type == "integer") {
        return std::stoll(a) == std::stoll(b);
    }
    if (type == "datetime" || type == "datetime-local" || type == "date-local" ||
        type == "time-local") {
        auto x = tomldoc::parse_date_time(a), y = tomldoc::parse_date_time(b);
        if (!x || !y) {
            return false;
        }
        if (type == "datetime") {
            // Both offsets are checked first because instant() dereferences them.
            return x->offset && y->offset && instant(*x) == instant(*y);
        }
        return *x == *y;
    }
    return a == b;
}

bool same(const Json& a, const Json& b) {
    // A scalar never equals a container, so one tagged side alone is a mismatch.
    if (is_tagged(a) || is_tagged(b)) {
        if (!is_tagged(a) || !is_tagged(b)) {
            return false;
        }
        const auto& type = a.members.at("type").text;
        return type == b.members.at("type").text &&
               same_leaf(type, a.members.at("value").text, b.members.at("value").text);
    }
    if (a.kind != b.kind || a.items.size() != b.items.size() ||
        a.members.size() != b.members.size() || a.text != b.text) {
        return false;
    }
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!same(a.items[i], b.items[i])) {
            return false;
        }
    }
    // The member counts are already known to be equal, so finding every key of a in b is enough to
    // rule out extra keys in b.
    for (const auto& [key, value] : a.members) {
        auto it = b.members.find(key);
        if (it == b.members.end() || !same(value, it->second)) {
            return false;
        }
    }
    return true;
}

// An unreadable file gives an empty string, which JsonReader refuses, so a missing expectation
// fails its case.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Run {
    int status;
    std::string out;
};

// Runs the decoder through the shell with the case as standard input and its error output
// discarded. The status stays -1 if the pipe cannot be opened or the shell does not exit normally.
Run decode(const fs::path& input, bool echo) {
    std::string command = std::string("'") + TOML_DECODE + "'" + (echo ? " --echo" : "") + " < '" +
                          input.string() + "' 2>/dev/null";
    Run run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return run;
    }
    char buffer[65536];
    std::size_t n;
    // Reads to the end before pclose, so the decoder can finish writing however long its output
    // is. Appending by length also keeps any zero bytes.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, n);
    }
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The prefix is matched at the start of the line, so "valid/" does not pick up the "invalid/"
// cases. Names with other extensions are passed over.
std::vector<std::string> cases(std::string_view prefix) {
    std::vector<std::string> out;
    std::ifstream list(fs::path(TOML_TEST_DIR) / "tests" / "files-toml-1.0.0");
    std::string line;
    while (std::getline(list, line)) {
        if (line.starts_with(prefix) && line.ends_with(".toml")) {
            out.push_back(line);
        }
    }
    return out;
}

class TomlTestSuite : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests are reported as
        // skipped where the suite is absent.
        if (!fs::exists(fs::path(TOML_TEST_DIR) / "tests" / "files-toml-1.0.0")) {
            GTEST_SKIP() << "the TOML compliance suite is not at " << TOML_TEST_DIR;
        }
    }
    fs::path path(const std::string& name) const {
        return fs::path(TOML_TEST_DIR) / "tests" / name;
    }
};

TEST_F(TomlTestSuite, ValidCasesDecodeToTheExpectedValues) {
    auto names = cases("valid/");
    std::size_t passed = 0;
    for (const auto& name : names) {
        auto run = decode(path(name), false);
        Json got, want;
        // Drops the five characters of ".toml", so valid/a.toml is compared with valid/a.json.
        std::string json_name = name.substr(0, name.size() - 5) + ".json";
        // The conditions run in order, so output is parsed only after a clean exit. The string
        // from read_file lives until the end of this statement, long enough for the reader's view.
        bool ok = run.status == 0 && JsonReader(run.out).read(got) &&
                  JsonReader(read_file(path(json_name))).read(want) && same(got, want);
        // An expectation rather than an assertion, so one failing case does not stop the others or
        // the tally.
        EXPECT_TRUE(ok) << name << "\n" << run.out;
        passed += ok;
    }
    std::printf("valid: %zu of %zu\n", passed, names.size());
}

TEST_F(TomlTestSuite, InvalidCasesAreRefused) {
    auto names = cases("invalid/");
    std::size_t passed = 0;
    for (const auto& name : names) {
        auto run = decode(path(name), false);
        // Exactly 1 is the decoder's exit code for a parse error, so a crash does not pass for a
        // refusal.
        EXPECT_EQ(run.status, 1) << name;
        passed += run.status == 1;
    }
    std::printf("invalid: %zu of %zu\n", passed, names.size());
}

TEST_F(TomlTestSuite, ValidCasesAreWrittenBackByteForByte) {
    auto names = cases("valid/");
    std::size_t passed = 0;
    for (const auto& name : names) {
        auto run = decode(path(name), true);
        bool ok = run.status == 0 && run.out == read_file(path(name));
        EXPECT_TRUE(ok) << name << "\n" << run.out;
        passed += ok;
    }
    std::printf("round trips: %zu of %zu\n", passed, names.size());
}

} // namespace

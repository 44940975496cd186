// The TOML reader's strings: basic and literal, each on one line or on several, and the escapes
// of the basic ones. Long runs of plain text are skipped a block of bytes at a time.
#include "parse_detail.hpp"
#include "textkit/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdio>
#include <cstring>

namespace tomldoc::detail {

namespace {

// Whether any of the eight bytes is below 0x20 (tab and line breaks included) or 0x7F. Exact
// for every byte value; bytes from 0x80 up never count.
bool has_control_byte(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    // Subtracting 0x20 sets the top bit of a byte below it (0x09 becomes 0xE9), and `~word` drops
    // bytes that had that bit already. A borrow can falsely flag a neighbour, but only above a
    // real hit, so the yes or no for the whole word stays exact.
    const std::uint64_t below_space = (word - 0x20 * ones) & ~word & highs;
    // XOR turns a 0x7F byte into zero, which the next line finds: only a zero byte gains its top
    // bit from subtracting one without having had it before.
    const std::uint64_t del = word ^ (0x7F * ones);
    return (below_space | ((del - ones) & ~del & highs)) != 0;
}

// Whether any of the eight bytes is `byte`.
bool has_byte(std::uint64_t word, unsigned char byte) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    // The multiplication copies `byte` into all eight positions, so 0x22 becomes
    // 0x2222222222222222 and a matching byte becomes zero.
    const std::uint64_t x = word ^ (byte * ones);
    return ((x - ones) & ~x & (0x80 * ones)) != 0;
}

} // namespace

// Skips runs of plain text (see parse_detail.hpp).
std::size_t skip_plain(std::string_view text, std::size_t pos, char stop, char also) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i first = _mm_set1_epi8(stop);
    const __m128i second = _mm_set1_epi8(also);
    // `pos` must not be past the end, or the unsigned subtraction wraps and the load reads out of
    // bounds.
    while (text.size() - pos >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
        const __m128i printable = _mm_cmpeq_epi8(_mm_max_epu8(v, space), v); // unsigned >= 0x20
        const __m128i special =
            _mm_or_si128(_mm_cmpeq_epi8(v, del),
                         _mm_or_si128(_mm_cmpeq_epi8(v, first), _mm_cmpeq_epi8(v, second)));
        // Bit i stands for byte i. The inverted half is cut to 16 bits, otherwise its upper bits
        // would keep the mask from ever being zero. With a tab at byte 5, printable gives 0xFFDF,
        // the mask is 0x0020 and the result is pos + 5.
        const unsigned mask = (~static_cast<unsigned>(_mm_movemask_epi8(printable)) & 0xFFFFu) |
                              static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0) {
            return pos + static_cast<std::size_t>(std::countr_zero(mask));
        }
        pos += 16;
    }
#endif
    // Takes what is left after the 16-byte blocks, or the whole text without SSE2. A hit ends the
    // loop at the start of its word, not at the byte itself.
    while (text.size() - pos >= 8) {
        std::uint64_t word;
        // Copying avoids an unaligned read through a cast pointer; byte order does not matter,
        // since the tests only ask whether a byte is present.
        std::memcpy(&word, text.data() + pos, 8);
        if (has_control_byte(word) || has_byte(word, static_cast<unsigned char>(stop)) ||
            has_byte(word, static_cast<unsigned char>(also))) {
            break;
        }
        pos += 8;
    }
    // Everything before this position is plain, but the byte at it may be plain too, so callers
    // must go on byte by byte.
    return pos;
}

// Expects `pos_` on the backslash and leaves it after the escape, with the decoded text appended
// to `out`. `open` is the string's opening quote, used to report text that ends right after the
// backslash.
void Parser::escape(std::string& out, std::size_t open) {
    std::size_t start = pos_;
    ++pos_; // the backslash
    char c = peek();
    ++pos_;
    switch (c) {
    case 'b':
        out += '\b';
        return;
    case 't':
        out += '\t';
        return;
    case 'n':
        out += '\n';
        return;
    case 'f':
        out += '\f';
        return;
    case 'r':
        out += '\r';
        return;
    case '"':
        out += '"';
        return;
    case '\\':
        out += '\\';
        return;
    case 'u':
    case 'U': {
        std::size_t count = c == 'u' ? 4 : 8;
        std::uint32_t code = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char h = peek();
            if (!is_hex(h)) {
                fail(start,
                     std::string("`\\") + c + "` needs " + std::to_string(count) + " hex digits");
            }
            code = code * 16 +
                   static_cast<std::uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
            ++pos_;
        }
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            fail(start, "escape is not a unicode scalar value");
        }
        textkit::append_utf8(out, code);
        return;
    }
    default:
        // A backslash as the last byte leaves `pos_` one past the end here, which tells the end of
        // the text from a real NUL byte in it.
        if (c == '\0' && pos_ > src_.size()) {
            fail(open, "unterminated string");
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            fail(start, std::string("a backslash cannot be followed by ") + code);
        }
        // Takes in the UTF-8 continuation bytes (10xxxxxx) so that the message quotes a whole
        // character: after a backslash, the bytes C3 A9 give a length of 2.
        std::size_t len = 1;
        while (start + 1 + len < src_.size() &&
               (static_cast<unsigned char>(src_[start + 1 + len]) & 0xC0) == 0x80) {
            ++len;
        }
        fail(start,
             "unknown escape `\\" + std::string(src_.substr(start + 1, len)) + "` in string");
    }
}

void Parser::basic_string(std::string& out) {
    std::size_t open = pos_;
    ++pos_;
    for (;;) {
        std::size_t run = pos_;
        pos_ = skip_plain(src_, pos_, '"', '\\');
        // Finishes the run that skip_plain left early, and steps over tabs, which stop skip_plain
        // but are allowed here.
        while (pos_ < src_.size()) {
            auto c = static_cast<unsigned char>(src_[pos_]);
            if (c == '"' || c == '\\' || (c < 0x20 && c != '\t') || c == 0x7F) {
                break;
            }
            ++pos_;
        }
        out.append(src_.data() + run, pos_ - run);
        // Tested before the control character failure below, so a line break is reported as a
        // missing closing quote, at the opening one.
        if (at_end() || peek() == '\n' || peek() == '\r') {
            fail(open, "unterminated string");
        }
        char c = peek();
        if (c == '"') {
            ++pos_;
            return;
        }
        if (c == '\\') {
            escape(out, open);
            continue;
        }
        fail(pos_, "control characters must be escaped in strings");
    }
}

void Parser::multiline_basic_string(std::string& out) {
    std::size_t open = pos_;
    pos_ += 3;
    newline(); // a line break right after the opening quotes is not part of the text
    for (;;) {
        std::size_t run = pos_;
        while (pos_ < src_.size()) {
            // Called again after every allowed tab or line break, so each following stretch is
            // skipped in blocks as well.
            pos_ = skip_plain(src_, pos_, '"', '\\');
            if (pos_ >= src_.size()) {
                break;
            }
            auto c = static_cast<unsigned char>(src_[pos_]);
            // A carriage return ends the run even though it may be allowed, because the byte after
            // it has to be looked at first.
            if (c == '"' || c == '\\' || (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
                break;
            }
            ++pos_;
        }
        out.append(src_.data() + run, pos_ - run);
        if (at_end()) {
            fail(open, "unterminated string");
        }
        char c = peek();
        if (c == '"') {
            // One or two quotes are text. In a run of three to five the last three close the
            // string and those before them are text, so four quotes add one to `out`.
            std::size_t quotes = 0;
            while (peek(quotes) == '"') {
                ++quotes;
            }
            if (quotes < 3) {
                out.append(quotes, '"');
                pos_ += quotes;
                continue;
            }
            if (quotes > 5) {
                fail(pos_, "too many quotes at the end of a multi-line string");
            }
            out.append(quotes - 3, '"');
            pos_ += quotes;
            return;
        }
        if (c == '\\') {
            // A backslash at the end of a line swallows the line break and the spacing and
            // line breaks after it.
            std::size_t look = pos_ + 1;
            while (look < src_.size() && is_space(src_[look])) {
                ++look;
            }
            // Without a line break after the spacing, the backslash goes to escape(), which
            // refuses a space or tab after it.
            if (look < src_.size() &&
                (src_[look] == '\n' ||
                 (src_[look] == '\r' && look + 1 < src_.size() && src_[look + 1] == '\n'))) {
                pos_ = look;
                // Goes on over blank lines and the indentation of the next line with text: "a \",
                // a line break and "   b" give "a b", the space before the backslash being kept.
                for (;;) {
                    skip_spaces();
                    if (!newline()) {
                        break;
                    }
                }
                continue;
            }
            escape(out, open);
            continue;
        }
        // The pair is kept as two bytes, not turned into a single line feed; a lone carriage
        // return falls through to the failure.
        if (c == '\r' && peek(1) == '\n') {
            out += "\r\n";
            pos_ += 2;
            continue;
        }
        fail(pos_, "control characters must be escaped in strings");
    }
}

std::string_view Parser::literal_string() {
    std::size_t open = pos_;
    ++pos_;
    std::size_t start = pos_;
    while (pos_ < src_.size()) {
        // The quote is the only special character, so it fills both places; a backslash is
        // ordinary text, and the result can be one slice of the source.
        pos_ = skip_plain(src_, pos_, '\'', '\'');
        if (pos_ >= src_.size()) {
            break;
        }
        auto c = static_cast<unsigned char>(src_[pos_]);
        if (c == '\'') {
            std::string_view text = slice(start, pos_);
            ++pos_;
            return text;
        }
        if (c == '\n' || c == '\r') {
            break;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            fail(pos_, "control characters are not allowed in literal strings");
        }
        ++pos_;
    }
    // Reached at a line break or the end of the text. There is no return after it, so this relies
    // on fail() not coming back.
    fail(open, "unterminated string");
}

std::string_view Parser::multiline_literal_string() {
    std::size_t open = pos_;
    pos_ += 3;
    newline();
    // Set after the optional line break, which therefore stays out of the slice.
    std::size_t start = pos_;
    while (pos_ < src_.size()) {
        pos_ = skip_plain(src_, pos_, '\'', '\'');
        if (pos_ >= src_.size()) {
            break;
        }
        auto c = static_cast<unsigned char>(src_[pos_]);
        if (c == '\'') {
            std::size_t quotes = 0;
            while (peek(quotes) == '\'') {
                ++quotes;
            }
            if (quotes >= 3) {
                if (quotes > 5) {
                    fail(pos_, "too many quotes at the end of a multi-line string");
                }
                // Up to two extra quotes belong to the text: with five after "a", the slice ends
                // two quotes after it.
                std::string_view text = slice(start, pos_ + quotes - 3);
                pos_ += quotes;
                return text;
            }
            // One or two quotes are text; stepping over them is enough, since the slice covers
            // them.
            pos_ += quotes;
            continue;
        }
        if (c == '\r') {
            if (peek(1) != '\n') {
                fail(pos_, "a carriage return must be followed by a line feed");
            }
            pos_ += 2;
            continue;
        }
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            fail(pos_, "control characters are not allowed in literal strings");
        }
        ++pos_;
    }
    fail(open, "unterminated string");
}

} // namespace tomldoc::detail

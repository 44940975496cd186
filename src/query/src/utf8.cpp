/*
 * Decodes UTF-8 one character at a time and builds whole-text conversion on that step. Each call
 * of next moves the caller's index forward by at least one byte, valid or not, which is what ends
 * the loops in decode and lossy. It reads the byte at the index unchecked, so the index must lie
 * inside the text.
 */
#include "utf8.hpp"

#include "tomldoc/utf8.hpp"

namespace query::utf8 {

char32_t next(std::string_view text, std::size_t& at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t need = 0;
    char32_t value = 0;
    // Bounds of the second byte rule out overlong forms and surrogates up front, so that an
    // invalid sequence ends exactly where it stops being a prefix of a valid one.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        ++at;
        return REPLACEMENT;
    }
    std::size_t i = at + 1;
    for (std::size_t k = 0; k < need; ++k, ++i) {
        if (i >= text.size()) {
            at = i;
            return REPLACEMENT;
        }
        unsigned char b = byte(i);
        unsigned char lo = k == 0 ? low : 0x80;
        unsigned char hi = k == 0 ? high : 0xBF;
        if (b < lo || b > hi) {
            // The byte that broke the sequence is not consumed: E2 41 gives U+FFFD, and the next
            // call returns 'A'.
            at = i;
            return REPLACEMENT;
        }
        // Each further byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    at = i;
    return value;
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    // No character takes less than one byte, so this is enough room.
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        out.push_back(next(text, at));
    }
    return out;
}

void append(std::string& out, char32_t c) { tomldoc::append_utf8(out, c); }

std::string lossy(std::string_view bytes) {
    // Most paths are plain ASCII, which needs no decoding.
    std::size_t ascii = 0;
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) {
        ++ascii;
    }
    if (ascii == bytes.size()) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t start = at;
        char32_t c = next(bytes, at);
        // next returns U+FFFD both for bad bytes and for a U+FFFD written in the text; the bytes
        // it read tell the two apart.
        if (c == REPLACEMENT && bytes.substr(start, at - start) != "\xEF\xBF\xBD") {
            append(out, REPLACEMENT);
        } else {
            out.append(bytes.substr(start, at - start));
        }
    }
    return out;
}

} // namespace query::utf8

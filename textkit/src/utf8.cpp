// UTF-8 reading and writing. The bounds of the second byte exclude overlong forms, surrogates
// and values past U+10FFFF before any later byte is looked at, which is what makes an invalid
// sequence end at its maximal subpart.
#include "textkit/utf8.hpp"

#include <cassert>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textkit {

// Reads the lead byte for the sequence length and the payload bits, then takes continuation bytes
// until the character is complete or one does not fit. "\xF0\x90\x41" passes 0x90 as second byte,
// fails at 0x41 and gives length 2, so the 0x41 is left for the next call.
Decoded decode_front(std::string_view text) {
    assert(!text.empty());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t need = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 match no branch and end in the final else, because two-byte forms starting with
    // them could only encode values below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        // After E0 a second byte below 0xA0 would encode a value under U+0800, which has a shorter
        // form; after ED one above 0x9F would give a surrogate.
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
        return {REPLACEMENT, 1, false};
    }
    // `i` is both the index of the next byte and the length reported. On failure it has not yet
    // counted the offending byte, which may itself start a valid character.
    std::size_t i = 1;
    for (std::size_t k = 0; k < need; ++k, ++i) {
        if (i >= text.size()) {
            return {REPLACEMENT, i, false};
        }
        const unsigned char b = byte(i);
        if (b < (k == 0 ? low : 0x80) || b > (k == 0 ? high : 0xBF)) {
            return {REPLACEMENT, i, false};
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    return {value, i, true};
}

char32_t next(std::string_view text, std::size_t& at) {
    assert(at < text.size());
    const Decoded c = decode_front(text.substr(at));
    at += c.length;
    return c.code;
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    // A character or an invalid sequence takes at least one byte, so the byte count is an upper
    // limit for the number of characters.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        out.push_back(next(text, at));
    }
    return out;
}

std::size_t find_invalid(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // movemask gathers the top bit of each of the 16 bytes; zero means all are ASCII. The `i +
        // 16 <= n` test keeps the load inside the text.
        while (i + 16 <= n &&
               _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))) == 0) {
            i += 16;
        }
#endif
        while (i + 8 <= n) {
            std::uint64_t word;
            // memcpy reads eight bytes at any alignment, where a cast pointer would not be allowed
            // to.
            std::memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ull) {
                break;
            }
            i += 8;
        }
        // Finds the exact non-ASCII byte inside the block that stopped the loops above, and covers
        // a tail shorter than eight bytes.
        while (i < n && s[i] < 0x80) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        const Decoded c = decode_front(text.substr(i));
        if (!c.valid) {
            return i;
        }
        i += c.length;
    }
    return std::string_view::npos;
}

void append_utf8(std::string& out, char32_t code) {
    assert(code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF));
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string lossy(std::string_view bytes) {
    std::size_t bad = find_invalid(bytes);
    if (bad == std::string_view::npos) {
        return std::string(bytes);
    }
    static constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";
    std::string out;
    // Room for one invalid byte growing to the three bytes of U+FFFD; further growth is left to
    // the string.
    out.reserve(bytes.size() + 2);
    std::size_t at = 0;
    while (bad != std::string_view::npos) {
        out.append(bytes.substr(at, bad - at));
        out.append(REPLACEMENT_UTF8);
        at = bad + decode_front(bytes.substr(bad)).length;
        // The result counts from `at`, so it is shifted back to an offset in `bytes`, except for
        // npos, which must stay npos to end the loop. For "\x80\x80" `bad` is 0, then 0 + 1 = 1,
        // then npos.
        const std::size_t rest = find_invalid(bytes.substr(at));
        bad = rest == std::string_view::npos ? rest : at + rest;
    }
    out.append(bytes.substr(at));
    return out;
}

} // namespace textkit

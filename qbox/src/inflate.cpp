// The one-pass deflate decoder. Its tables are small on purpose: a short code is looked up in one
// step, a code longer than the table's width is finished bit by bit from the canonical code's
// counts, which for a Tabulet of a few hundred bytes is cheaper than filling a wide table. Any
// doubt ends the decoding with nothing, and zlib then decides.
#include "inflate.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace qbox {

namespace {

constexpr int MAX_BITS = 15;
constexpr int LITERALS = 288; // with the two codes that fixed blocks define and nothing uses
constexpr int DISTANCES = 32;
constexpr int END_OF_BLOCK = 256;

constexpr std::uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t DISTANCE_BASE[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the code-length code.
constexpr std::uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr std::array<std::uint8_t, 256> REVERSED_BYTES = [] {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int bit = 0; bit < 8; ++bit) {
            r |= ((i >> bit) & 1) << (7 - bit);
        }
        table[i] = static_cast<std::uint8_t>(r);
    }
    return table;
}();

// The low `bits` bits of `code` in the opposite order (`bits` at most 16). Deflate packs Huffman
// codes starting from their most significant bit into a stream read from the least significant.
unsigned reversed(unsigned code, int bits) {
    const unsigned r = (unsigned{REVERSED_BYTES[code & 0xFF]} << 8) | REVERSED_BYTES[code >> 8];
    return r >> (16 - bits);
}

// The code lengths of one alphabet as they are read: how many symbols have each length, and for
// each length the symbols that have it, in increasing order, as a list threaded through `next`.
// Gathering them this way lets a code be built in canonical order without sorting, and without
// going over the many symbols that a small text never uses.
template <int SYMBOLS> struct Lengths {
    std::uint16_t count[MAX_BITS + 1] = {};
    std::int16_t head[MAX_BITS + 1];
    std::int16_t tail[MAX_BITS + 1];
    std::int16_t next[SYMBOLS];

    Lengths() { std::memset(head, -1, sizeof head); }

    void add(int symbol, int length) {
        if (length == 0) {
            return;
        }
        ++count[length];
        if (head[length] < 0) {
            head[length] = static_cast<std::int16_t>(symbol);
        } else {
            next[tail[length]] = static_cast<std::int16_t>(symbol);
        }
        tail[length] = static_cast<std::int16_t>(symbol);
    }
};

// A canonical Huffman code. `table` is indexed by the next `width` bits of the stream (at most
// ROOT); an entry is symbol << 4 | length, or 0 where the code is longer than `width` bits or
// where no code is.
template <int ROOT, int SYMBOLS> struct Code {
    std::uint16_t table[1 << ROOT];
    unsigned width;
    unsigned mask; // of `width` bits
    int longest;
    bool complete;
    std::uint16_t count[MAX_BITS + 1];
    std::uint16_t first[MAX_BITS + 1];      // the first code of each length
    std::uint16_t long_start[MAX_BITS + 1]; // where in `longs` the codes of each length start
    std::uint16_t longs[SYMBOLS];           // symbols of codes longer than `width`, in code order

    // False for a code that overfills its code space, and for one that leaves part of it unused,
    // except for the two that zlib also takes: the single one-bit code and the empty code. What
    // they leave unused decodes to nothing, which gives up at once.
    bool build(const Lengths<SYMBOLS>& lengths) {
        std::memcpy(count, lengths.count, sizeof count);
        int left = 1;
        longest = 0;
        for (int len = 1; len <= MAX_BITS; ++len) {
            left = (left << 1) - count[len];
            if (left < 0) {
                return false;
            }
            if (count[len] != 0) {
                longest = len;
            }
        }
        complete = left == 0;
        if (!complete && longest > 1) {
            return false;
        }
        width = static_cast<unsigned>(std::min(longest, ROOT));
        mask = (1u << width) - 1;
        // The table grows one bit at a time: doubling it gives every shorter code its place
        // under both values of the new bit, and the codes of the new length then take the free
        // places, which are their bit-reversed codes in canonical order.
        table[0] = 0;
        unsigned code = 0;
        std::uint16_t at = 0;
        for (int len = 1; len <= longest; ++len) {
            code = (code + count[len - 1]) << 1;
            first[len] = static_cast<std::uint16_t>(code);
            long_start[len] = at;
            if (static_cast<unsigned>(len) > width) {
                for (int s = lengths.head[len]; count[len] != 0; s = lengths.next[s]) {
                    longs[at++] = static_cast<std::uint16_t>(s);
                    if (s == lengths.tail[len]) {
                        break;
                    }
                }
                continue;
            }
            const unsigned half = 1u << (len - 1);
            std::memcpy(table + half, table, half * sizeof table[0]);
            if (count[len] == 0) {
                continue;
            }
            // The codes of one length are consecutive numbers from `code` on.
            unsigned c = code;
            for (int s = lengths.head[len];; s = lengths.next[s]) {
                table[reversed(c++, len)] = static_cast<std::uint16_t>(s << 4 | len);
                if (s == lengths.tail[len]) {
                    break;
                }
            }
        }
        return true;
    }
};

using LiteralCode = Code<9, LITERALS>;
using DistanceCode = Code<6, DISTANCES>;
using CodeLengthCode = Code<7, 19>;

// The little-endian bit stream. `bits` holds `count` valid bits; bits above them, where there
// are any, are the stream's next bytes in place, so a refill that writes them again writes the
// same values.
class Bits {
  public:
    Bits(const unsigned char* begin, const unsigned char* end) : p_(begin), end_(end) {}

    // Makes `n` (at most 56) bits available; false at the end of the input.
    bool need(unsigned n) {
        if (count_ < n) {
            refill();
        }
        return count_ >= n;
    }
    std::uint64_t peek() const { return bits_; }
    unsigned available() const { return count_; }
    void drop(unsigned n) {
        bits_ >>= n;
        count_ -= n;
    }
    // `n` bits, which need() has made available.
    unsigned take(unsigned n) {
        const auto value = static_cast<unsigned>(bits_ & ((std::uint64_t{1} << n) - 1));
        drop(n);
        return value;
    }
    // Skips to the next byte boundary and hands back the whole bytes still held, so that a stored
    // block's bytes are read straight from the input.
    const unsigned char* align() {
        drop(count_ & 7);
        p_ -= count_ >> 3;
        bits_ = 0;
        count_ = 0;
        return p_;
    }
    void resume_at(const unsigned char* p) { p_ = p; }
    const unsigned char* end() const { return end_; }

  private:
    void refill() {
        if (end_ - p_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p_, 8);
            if constexpr (std::endian::native == std::endian::big) {
                word = __builtin_bswap64(word);
            }
            bits_ |= word << count_;
            p_ += (63 - count_) >> 3;
            count_ |= 56;
        } else {
            while (count_ <= 56 && p_ < end_) {
                bits_ |= std::uint64_t{*p_++} << count_;
                count_ += 8;
            }
        }
    }

    const unsigned char* p_;
    const unsigned char* end_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
};

constexpr int NO_SYMBOL = -1;

// A code longer than the table's width, or one read with fewer than 15 bits left in the input.
template <int ROOT, int SYMBOLS>
int decode_slowly(Bits& in, const Code<ROOT, SYMBOLS>& code, unsigned index) {
    if (const unsigned entry = code.table[index]; entry != 0) {
        const unsigned len = entry & 15;
        if (len > in.available()) {
            return NO_SYMBOL;
        }
        in.drop(len);
        return static_cast<int>(entry >> 4);
    }
    unsigned c = reversed(index, static_cast<int>(code.width));
    for (int len = static_cast<int>(code.width) + 1; len <= code.longest; ++len) {
        c = c << 1 | static_cast<unsigned>((in.peek() >> (len - 1)) & 1);
        if (c - code.first[len] < code.count[len]) {
            if (static_cast<unsigned>(len) > in.available()) {
                return NO_SYMBOL;
            }
            in.drop(static_cast<unsigned>(len));
            return code.longs[code.long_start[len] + c - code.first[len]];
        }
    }
    return NO_SYMBOL;
}

template <int ROOT, int SYMBOLS> int decode(Bits& in, const Code<ROOT, SYMBOLS>& code) {
    if (in.need(MAX_BITS)) {
        const unsigned entry = code.table[in.peek() & code.mask];
        if (entry != 0) {
            in.drop(entry & 15);
            return static_cast<int>(entry >> 4);
        }
    }
    return decode_slowly(in, code, static_cast<unsigned>(in.peek() & code.mask));
}

struct FixedCodes {
    LiteralCode literals;
    DistanceCode distances;
};

const FixedCodes& fixed_codes() {
    static const FixedCodes codes = [] {
        FixedCodes c;
        Lengths<LITERALS> literals;
        for (int s = 0; s < LITERALS; ++s) {
            literals.add(s, s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8);
        }
        c.literals.build(literals);
        Lengths<DISTANCES> distances;
        for (int s = 0; s < DISTANCES; ++s) {
            distances.add(s, 5);
        }
        c.distances.build(distances);
        return c;
    }();
    return codes;
}

// Reads a dynamic block's code descriptions.
// The bit stream is worked on in a local copy, which the compiler keeps in registers.
bool read_dynamic_codes(Bits& stream, LiteralCode& literals, DistanceCode& distances) {
    Bits in = stream;
    if (!in.need(14)) {
        return false;
    }
    const int literal_count = static_cast<int>(in.take(5)) + 257;
    const int distance_count = static_cast<int>(in.take(5)) + 1;
    const int code_length_count = static_cast<int>(in.take(4)) + 4;
    if (literal_count > 286 || distance_count > 30) {
        return false;
    }
    std::uint8_t code_length_lengths[19] = {};
    for (int i = 0; i < code_length_count; ++i) {
        if (!in.need(3)) {
            return false;
        }
        code_length_lengths[CODE_LENGTH_ORDER[i]] = static_cast<std::uint8_t>(in.take(3));
    }
    Lengths<19> gathered;
    for (int s = 0; s < 19; ++s) {
        gathered.add(s, code_length_lengths[s]);
    }
    CodeLengthCode code_lengths;
    if (!code_lengths.build(gathered) || !code_lengths.complete) {
        return false; // zlib takes no incomplete code-length code
    }

    // The lengths of both alphabets come as one sequence, and a repeat may run from the
    // literals into the distances.
    Lengths<LITERALS> literal_lengths;
    Lengths<DISTANCES> distance_lengths;
    const auto add = [&](int i, int length) {
        if (i < literal_count) {
            literal_lengths.add(i, length);
        } else {
            distance_lengths.add(i - literal_count, length);
        }
    };
    const int total = literal_count + distance_count;
    int previous = -1;
    int end_of_block_length = 0;
    for (int i = 0; i < total;) {
        const int symbol = decode(in, code_lengths);
        if (symbol < 0) {
            return false;
        }
        if (symbol < 16) {
            if (i == END_OF_BLOCK) {
                end_of_block_length = symbol;
            }
            add(i++, symbol);
            previous = symbol;
            continue;
        }
        if (!in.need(7)) {
            return false;
        }
        int length = 0;
        int repeat;
        if (symbol == 16) {
            if (previous < 0) {
                return false;
            }
            length = previous;
            repeat = 3 + static_cast<int>(in.take(2));
        } else if (symbol == 17) {
            repeat = 3 + static_cast<int>(in.take(3));
        } else {
            repeat = 11 + static_cast<int>(in.take(7));
        }
        if (repeat > total - i) {
            return false;
        }
        if (length != 0) {
            if (i <= END_OF_BLOCK && END_OF_BLOCK < i + repeat) {
                end_of_block_length = length;
            }
            for (int k = 0; k < repeat; ++k) {
                add(i + k, length);
            }
        }
        i += repeat;
        previous = length;
    }
    if (end_of_block_length == 0) {
        return false; // a block must be able to end
    }
    stream = in;
    return literals.build(literal_lengths) && distances.build(distance_lengths);
}

// Decodes one block's symbols into out[at, out.size()); false on anything amiss.
bool decode_block(Bits& stream, const LiteralCode& literals, const DistanceCode& distances,
                  std::span<std::byte> out, std::size_t& at) {
    Bits in = stream;
    std::byte* const begin = out.data();
    std::byte* const end = begin + out.size();
    std::byte* o = begin + at;
    for (;;) {
        const int symbol = decode(in, literals);
        if (symbol < END_OF_BLOCK) {
            if (symbol < 0 || o == end) {
                return false;
            }
            *o++ = static_cast<std::byte>(symbol);
            continue;
        }
        if (symbol == END_OF_BLOCK) {
            at = static_cast<std::size_t>(o - begin);
            stream = in;
            return true;
        }
        const int length_code = symbol - 257;
        if (length_code >= 29 || !in.need(LENGTH_EXTRA[length_code])) {
            return false;
        }
        const std::size_t length = LENGTH_BASE[length_code] + in.take(LENGTH_EXTRA[length_code]);
        const int distance_code = decode(in, distances);
        if (distance_code < 0 || distance_code >= 30 || !in.need(DISTANCE_EXTRA[distance_code])) {
            return false;
        }
        const std::size_t distance =
            DISTANCE_BASE[distance_code] + in.take(DISTANCE_EXTRA[distance_code]);
        if (distance > static_cast<std::size_t>(o - begin) ||
            length > static_cast<std::size_t>(end - o)) {
            return false;
        }
        const std::byte* from = o - distance;
        if (distance >= length) {
            std::memcpy(o, from, length);
        } else {
            for (std::size_t i = 0; i < length; ++i) {
                o[i] = from[i]; // an overlapping copy repeats what it has just written
            }
        }
        o += length;
    }
}

} // namespace

std::optional<std::size_t> quick_inflate(std::span<const std::byte> in, std::span<std::byte> out) {
    const auto* data = reinterpret_cast<const unsigned char*>(in.data());
    Bits bits(data, data + in.size());
    std::size_t at = 0;
    for (bool last = false; !last;) {
        if (!bits.need(3)) {
            return std::nullopt;
        }
        last = bits.take(1) != 0;
        switch (bits.take(2)) {
        case 0: {
            const unsigned char* p = bits.align();
            if (bits.end() - p < 4) {
                return std::nullopt;
            }
            const std::size_t length = p[0] | (std::size_t{p[1]} << 8);
            const std::size_t complement = p[2] | (std::size_t{p[3]} << 8);
            p += 4;
            if (length != (~complement & 0xFFFF) ||
                length > static_cast<std::size_t>(bits.end() - p) || length > out.size() - at) {
                return std::nullopt;
            }
            if (length != 0) {
                std::memcpy(out.data() + at, p, length);
            }
            at += length;
            bits.resume_at(p + length);
            break;
        }
        case 1: {
            const FixedCodes& fixed = fixed_codes();
            if (!decode_block(bits, fixed.literals, fixed.distances, out, at)) {
                return std::nullopt;
            }
            break;
        }
        case 2: {
            LiteralCode literals;
            DistanceCode distances;
            if (!read_dynamic_codes(bits, literals, distances) ||
                !decode_block(bits, literals, distances, out, at)) {
                return std::nullopt;
            }
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return at;
}

} // namespace qbox

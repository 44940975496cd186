// Folding the data 64 and then 16 bytes at a time with PCLMULQDQ, then reducing the 128-bit
// remainder to 32 bits (Barrett), after Intel's "Fast CRC Computation for Generic Polynomials
// Using PCLMULQDQ Instruction", for the bit-reflected polynomial 0xEDB88320. zlib computes what
// is left over (under 16 bytes) and everything on processors without the instruction.
#include "crc32.hpp"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qbox {

namespace {

#if defined(__x86_64__)

// The folding constants x^(4*128+32) mod P, x^(4*128-32) mod P, and so on, and P and its
// Barrett quotient, all bit-reflected.
alignas(16) constexpr std::uint64_t K1K2[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr std::uint64_t K3K4[2] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr std::uint64_t K5K0[2] = {0x0163cd6124, 0x0000000000};
alignas(16) constexpr std::uint64_t POLY[2] = {0x01db710641, 0x01f7011641};

#define QBOX_CLMUL __attribute__((target("pclmul,sse4.1")))

QBOX_CLMUL inline __m128i load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x folded over 128 bits onto `next`.
QBOX_CLMUL inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// The raw (not inverted) CRC of `size` bytes, a multiple of 16 and at least 64.
QBOX_CLMUL std::uint32_t folded(const unsigned char* p, std::size_t size, std::uint32_t crc) {
    __m128i x1 = load(p);
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(K1K2));
    p += 64;
    size -= 64;

    for (; size >= 64; p += 64, size -= 64) {
        x1 = fold(x1, k, load(p));
        x2 = fold(x2, k, load(p + 16));
        x3 = fold(x3, k, load(p + 32));
        x4 = fold(x4, k, load(p + 48));
    }

    k = _mm_load_si128(reinterpret_cast<const __m128i*>(K3K4));
    x1 = fold(x1, k, x2);
    x1 = fold(x1, k, x3);
    x1 = fold(x1, k, x4);
    for (; size >= 16; p += 16, size -= 16) {
        x1 = fold(x1, k, load(p));
    }

    // 128 bits to 64.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(K5K0));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x00), _mm_srli_si128(x, 4));

    // Barrett reduction to 32 bits.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(POLY));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), k, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

const bool HAS_CLMUL = [] {
    __builtin_cpu_init(); // this runs among the constructors, maybe before the library's own
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}();

#endif

} // namespace

std::uint32_t crc32(std::uint32_t crc, std::span<const std::byte> data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t size = data.size();
#if defined(__x86_64__)
    if (HAS_CLMUL && size >= 64) {
        const std::size_t whole = size & ~std::size_t{15};
        crc = ~folded(p, whole, ~crc);
        p += whole;
        size -= whole;
    }
#endif
    return static_cast<std::uint32_t>(crc32_z(crc, p, size));
}

} // namespace qbox

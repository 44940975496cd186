/*
 * Checks qbox::crc32 against zlib's crc32_z on one buffer of seeded random bytes, first over short
 * slices at shifted offsets, then chained through the whole buffer in random pieces.
 */
#include "crc32.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

std::uint32_t zlib_crc(std::uint32_t crc, const std::vector<std::byte>& data, std::size_t from,
                       std::size_t size) {
    return static_cast<std::uint32_t>(
        crc32_z(crc, reinterpret_cast<const Bytef*>(data.data() + from), size));
}

TEST(Crc32, AgreesWithZlibForEveryLengthOffsetAndStartingValue) {
    std::mt19937 random(5);
    std::vector<std::byte> data(5000);
    for (std::byte& b : data) {
        b = static_cast<std::byte>(random());
    }
    EXPECT_EQ(qbox::crc32(0, std::span(data).first(0)), 0u);
    for (std::size_t size = 0; size <= 600; ++size) {
        for (std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{13}}) {
            // Sizes divisible by three start from 0, as a new checksum does; the rest continue
            // from a random earlier value.
            const std::uint32_t start = size % 3 == 0 ? 0 : static_cast<std::uint32_t>(random());
            ASSERT_EQ(qbox::crc32(start, std::span(data).subspan(from, size)),
                      zlib_crc(start, data, from, size))
                << "size " << size << " from " << from;
        }
    }
    // Whole and in pieces, as a member's data is checked while it is read.
    std::uint32_t pieces = 0;
    for (std::size_t at = 0; at < data.size();) {
        // A draw of 0 gives an empty piece, which must leave the checksum as it was; the last
        // piece is cut to the bytes that remain.
        const std::size_t n = std::min<std::size_t>(data.size() - at, random() % 300);
        pieces = qbox::crc32(pieces, std::span(data).subspan(at, n));
        at += n;
    }
    EXPECT_EQ(pieces, zlib_crc(0, data, 0, data.size()));
}

} // namespace

// Deflate members through the member reader, which decodes them whole with libdeflate where it
// can and streams them through zlib otherwise: wherever the data lies and however it is read,
// both must give the bytes zlib gives, and zlib's verdict on a stream that ends early or is
// corrupt. libdeflate is more lenient than zlib in one respect, Huffman codes that do not fill
// their code space; what it decodes from such a stream still has to pass the checksum.
#include "qbox/zip.hpp"

#include "helpers.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace qbox_testing;
using qbox_tests::TempDir;

// What zlib makes of `stream` with `room` bytes of output: the text when the stream ends within
// them, nothing otherwise.
std::optional<std::string> zlib_inflated(std::string_view stream, std::size_t room) {
    z_stream z{};
    inflateInit2(&z, -15);
    std::string out(room, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        return std::nullopt;
    }
    return out;
}

constexpr std::string_view TABULET = R"(quirebox_version = "1.1"
title = "Document 0"
tags = ["manual", "photo"]
published = 2025-04-11

[author]
name = "Author 76"
email = "a58@example.org"

[content]
file = "doc-000000.pdf"
type = "application/pdf"
pages = 39
)";

// Texts that between them make zlib write every kind of block and code: stored blocks for
// random bytes, fixed codes for short texts, dynamic codes with codes longer than nine bits for
// skewed byte frequencies, overlapping copies for runs, and several blocks for long inputs.
std::vector<std::string> texts() {
    std::vector<std::string> out = {"", "a", std::string(TABULET), std::string(5000, 'x'),
                                    "abcabcabcabcabcabcabcabcabcabcabcabcabcabc"};
    std::mt19937 random(7);
    std::string noise(70000, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    out.push_back(noise);
    std::string skewed;
    std::geometric_distribution<int> geometric(0.08);
    for (int i = 0; i < 200000; ++i) {
        skewed.push_back(static_cast<char>(std::min(geometric(random), 255)));
    }
    out.push_back(skewed);
    std::string prose;
    for (int i = 0; i < 3000; ++i) {
        prose +=
            "line " + std::to_string(i * 7919 % 1000) + " of " + std::string(TABULET, 0, i % 60);
    }
    out.push_back(prose);
    return out;
}

// Hand-written streams, bit by bit from the least significant, for forms zlib's encoder never
// writes.
struct BitWriter {
    std::string bytes;
    int used = 8;
    void put(unsigned value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used == 8) {
                bytes.push_back('\0');
                used = 0;
            }
            bytes.back() = static_cast<char>(bytes.back() | (((value >> i) & 1) << used++));
        }
    }
    // A Huffman code, which goes most significant bit first.
    void code(unsigned value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            put((value >> i) & 1, 1);
        }
    }
};

// A dynamic block whose literal/length code gives 'a', 'b', end-of-block and the length symbol
// 257 two bits each, and whose distance code has the one given length for distance symbol 0.
std::string two_bit_block(int distance_length, bool use_distance) {
    BitWriter w;
    w.put(1, 1);  // last block
    w.put(2, 2);  // dynamic
    w.put(1, 5);  // 258 literal/length codes
    w.put(0, 5);  // 1 distance code
    w.put(14, 4); // 18 code-length code lengths, in their order 16 17 18 0 8 7 9 6 10 5 11 4 12 3
                  // 13 2 14 1
    // Code-length code: 0 -> "0", 2 -> "10", 1 -> "110", 18 -> "111".
    const int lengths[19] = {0, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 3};
    for (int i = 0; i < 18; ++i) {
        w.put(static_cast<unsigned>(lengths[i]), 3);
    }
    auto zeros = [&](int n) { // with symbol 18
        w.code(0b111, 3);
        w.put(static_cast<unsigned>(n - 11), 7);
    };
    zeros(97);       // 0..96
    w.code(0b10, 2); // 'a'
    w.code(0b10, 2); // 'b'
    zeros(138);      // 99..236
    zeros(19);       // 237..255
    w.code(0b10, 2); // 256
    w.code(0b10, 2); // 257
    w.code(distance_length == 1 ? 0b110 : 0b0, distance_length == 1 ? 3 : 1);
    // Canonical codes: 'a' 00, 'b' 01, 256 10, 257 11; distance 0 -> "0".
    w.code(0b00, 2);
    w.code(0b01, 2);
    if (use_distance) {
        w.code(0b11, 2); // length 3
        w.code(0b0, 1);  // distance 1
    }
    w.code(0b10, 2);
    return w.bytes;
}

// Where the member's data lies and how it is read.
enum class Way {
    HeldWhole,   // in the file's end window, read at once: libdeflate
    ReadWhole,   // between the first bytes and the end window, read at once: libdeflate
    InChunks,    // in the end window, read 100 bytes at a time: zlib
    FarInChunks, // between, read 100 bytes at a time: zlib
};
constexpr Way WAYS[] = {Way::HeldWhole, Way::ReadWhole, Way::InChunks, Way::FarInChunks};

// The member reader's result for a deflate member holding `stream` that declares the size and
// checksum of `declared`.
std::expected<std::string, std::error_code> through_reader(std::string_view stream,
                                                           std::string_view declared, Way way) {
    TempDir dir;
    Archive a;
    const bool far = way == Way::ReadWhole || way == Way::FarInChunks;
    if (far) {
        a.members.push_back(Member{.name = "before", .data = std::string(20000, 'b')});
    }
    a.members.push_back(Member{.name = "m",
                               .data = std::string(declared),
                               .method = DEFLATED,
                               .compressed = std::string(stream)});
    if (far) {
        a.members.push_back(Member{.name = "after", .data = std::string(70000, 'a')});
    }
    auto archive = qbox::ZipArchive::open(qbox_tests::open_bytes(dir, a.bytes()));
    if (!archive) {
        ADD_FAILURE() << archive.error().message;
        return std::string();
    }
    auto reader = archive->open_member(far ? 1 : 0);
    if (!reader) {
        ADD_FAILURE() << reader.error().message;
        return std::string();
    }
    const bool whole = way == Way::HeldWhole || way == Way::ReadWhole;
    return qbox_tests::read_through(*reader, whole                  ? declared.size() + 300
                                             : declared.size() < 64 ? 1
                                                                    : 7);
}

TEST(MemberDecoding, GivesWhatZlibWritesExactlyAsWrittenEveryWay) {
    struct Setting {
        int level, strategy, mem_level;
    };
    constexpr Setting SETTINGS[] = {
        {0, Z_DEFAULT_STRATEGY, 8},
        {1, Z_DEFAULT_STRATEGY, 8},
        {6, Z_DEFAULT_STRATEGY, 8},
        {9, Z_DEFAULT_STRATEGY, 1},
        {6, Z_FIXED, 8},
        {6, Z_HUFFMAN_ONLY, 8},
        {6, Z_RLE, 8},
        {6, Z_FILTERED, 8},
    };
    for (const std::string& text : texts()) {
        for (const Setting& s : SETTINGS) {
            const std::string stream = deflate(text, s.level, s.strategy, s.mem_level);
            for (Way way : WAYS) {
                SCOPED_TRACE("size " + std::to_string(text.size()) + ", level " +
                             std::to_string(s.level) + ", strategy " + std::to_string(s.strategy) +
                             ", way " + std::to_string(static_cast<int>(way)));
                EXPECT_EQ(through_reader(stream, text, way), text);
                EXPECT_EQ(through_reader(stream + "trailing bytes", text, way), text);
            }
        }
    }
}

TEST(MemberDecoding, ReportsZlibsVerdictOnStreamsThatEndEarlyOrAreCorrupt) {
    const std::string stream = deflate(TABULET, 6, Z_DEFAULT_STRATEGY);
    for (Way way : WAYS) {
        for (std::size_t cut :
             {std::size_t{0}, std::size_t{1}, stream.size() / 2, stream.size() - 1}) {
            auto got = through_reader(stream.substr(0, cut), TABULET, way);
            ASSERT_FALSE(got.has_value()) << "cut at " << cut;
            EXPECT_EQ(got.error(), qbox::FileError::IncompleteDeflate) << "cut at " << cut;
        }
        auto corrupt = through_reader("\xff\xff\xff", TABULET, way);
        ASSERT_FALSE(corrupt.has_value());
        EXPECT_EQ(corrupt.error(), qbox::FileError::CorruptDeflate);
        // Output that runs past the room a whole read gives goes on through zlib.
        const std::string long_text(5000, 'z');
        auto longer = through_reader(deflate(long_text), "short", way);
        ASSERT_FALSE(longer.has_value());
        EXPECT_EQ(longer.error(), qbox::FileError::InvalidChecksum);
    }
}

TEST(MemberDecoding, DecodesLegalFormsZlibsEncoderNeverWritesAsZlibDoes) {
    // A single one-bit distance code and an empty one are legal; zlib takes them.
    for (bool use_distance : {false, true}) {
        const std::string single = two_bit_block(1, use_distance);
        const std::string expected = use_distance ? "abbbb" : "ab";
        ASSERT_EQ(zlib_inflated(single, 100), expected);
        for (Way way : WAYS) {
            EXPECT_EQ(through_reader(single, expected, way), expected);
        }
    }
    ASSERT_EQ(zlib_inflated(two_bit_block(0, false), 100), "ab");
    for (Way way : WAYS) {
        EXPECT_EQ(through_reader(two_bit_block(0, false), "ab", way), "ab");
    }
    // A distance taken from an empty distance code: zlib refuses it, libdeflate reads it as
    // distance 1. Its output stands only if the checksum says so.
    ASSERT_EQ(zlib_inflated(two_bit_block(0, true), 100), std::nullopt);
    for (Way way : WAYS) {
        const bool whole = way == Way::HeldWhole || way == Way::ReadWhole;
        auto got = through_reader(two_bit_block(0, true), "abbbb", way);
        EXPECT_EQ(got.has_value(), whole);
        EXPECT_FALSE(through_reader(two_bit_block(0, true), "abbba", way).has_value());
    }
}

TEST(MemberDecoding, DecodesADamagedStreamAsZlibDoesOrOnlyToTheTextTheChecksumNames) {
    std::mt19937 random(11);
    for (const std::string& text : {std::string(TABULET), std::string(400, 'q') + "xyz"}) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
            const std::string stream = deflate(text, 6, strategy);
            for (int round = 0; round < 300; ++round) {
                std::string damaged = stream;
                for (int flips = 1 + round % 3; flips > 0; --flips) {
                    damaged[random() % damaged.size()] ^= static_cast<char>(1 << random() % 8);
                }
                const auto reference = zlib_inflated(damaged, text.size() + 300);
                for (Way way : {Way::HeldWhole, Way::InChunks}) {
                    auto got = through_reader(damaged, reference.value_or(text), way);
                    if (reference) {
                        EXPECT_EQ(got, *reference) << "round " << round;
                    } else if (got) {
                        // Only libdeflate's leniency gets here, and only with the checksum's
                        // text.
                        EXPECT_EQ(*got, text) << "round " << round;
                    }
                }
            }
        }
    }
}

} // namespace

/*
 * Builds small archives in memory, some deliberately inconsistent, writes them to a scratch
 * directory and checks what the ZIP reader makes of them. A test describes its members in an
 * `Archive`, `open` turns that into a `ZipArchive`, and `read_all` opens a member and drains it in
 * chunks. Errors are expected at three separate stages: opening the archive, looking up or opening
 * a member, and reading its data. The tests pin down which stage reports which problem.
 */
#include "qbox/zip.hpp"

#include "helpers.hpp"

namespace {

using namespace qbox_testing;
using qbox_tests::TempDir;

// Reads a whole member in chunks of `chunk` bytes.
std::expected<std::string, std::error_code> read_all(qbox::ZipArchive& archive, std::size_t index,
                                                     bool stop = false, std::size_t chunk = 8192) {
    // A failed open is recorded as a test failure and gives an empty string, not an error. A test
    // that waits for a read error therefore can't mistake a refused open for one.
    auto reader = archive.open_member(index, stop);
    if (!reader) {
        ADD_FAILURE() << "cannot open member " << index << ": " << reader.error().message;
        return std::string();
    }
    return qbox_tests::read_through(*reader, chunk);
}

// Throws instead of using ASSERT, which works only in functions returning void; GoogleTest reports
// the exception as a failure of the test.
qbox::ZipArchive open(const TempDir& dir, const Archive& archive) {
    auto opened = qbox::ZipArchive::open(qbox_tests::open_bytes(dir, archive.bytes()));
    if (!opened) {
        throw std::runtime_error("cannot open: " + opened.error().message);
    }
    return std::move(*opened);
}

// A linear congruential generator with a fixed seed, so runs are repeatable and a shorter result
// is a prefix of a longer one. The bytes barely compress, which keeps deflated members large.
std::string noise(std::size_t size) {
    std::string out(size, '\0');
    std::uint32_t x = 12345;
    for (char& c : out) {
        // Unsigned arithmetic wraps modulo 2^32. The top byte is taken because the low bits of
        // such a generator repeat quickly: the first step gives x = 3554416254, hence the byte
        // 211.
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

TEST(ZipReader, ReadsStoredAndDeflatedMembersWithTheirCentralData) {
    TempDir dir;
    Archive a;
    a.members = {
        Member{.name = "stored", .data = "plain text", .external_attributes = UNIX_REGULAR},
        Member{.name = "deflated", .data = std::string(5000, 'z') + "end", .method = DEFLATED},
        Member{.name = "dir/", .host_system = HOST_MSDOS, .external_attributes = MSDOS_DIRECTORY},
        Member{.name = "empty", .method = DEFLATED},
        Member{.name = "described",
               .data = "with a data descriptor",
               .method = DEFLATED,
               .data_descriptor = true},
    };
    auto archive = open(dir, a);
    // The directory entry counts as a member too, and the loop below expects it to read as empty.
    ASSERT_EQ(archive.size(), 5u);
    auto first = archive.member(0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)->raw_name, "stored");
    EXPECT_EQ((*first)->external_attributes, UNIX_REGULAR);
    EXPECT_EQ((*first)->host_system(), HOST_UNIX);
    EXPECT_EQ((*first)->size, 10u);
    auto third = archive.member(2);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ((*third)->host_system(), HOST_MSDOS);
    for (std::size_t i = 0; i < a.members.size(); ++i) {
        EXPECT_EQ(read_all(archive, i), a.members[i].data) << a.members[i].name;
    }
}

TEST(ZipReader, StreamsMembersThatLieBeforeTheEndWindow) {
    TempDir dir;
    Archive a;
    // The two large members come first, so their data lies far from the end of the file, while
    // "small" sits close to it. The run of 'a' after the noise makes a little deflated input
    // expand into a lot of output.
    a.members = {Member{.name = "big-stored", .data = noise(300000)},
                 Member{.name = "big-deflated",
                        .data = noise(200000) + std::string(200000, 'a'),
                        .method = DEFLATED},
                 Member{.name = "small", .data = "tail", .method = DEFLATED}};
    auto archive = open(dir, a);
    for (std::size_t chunk : {1u, 8192u, 100000u}) {
        if (chunk == 1) {
            // One-byte reads are limited to the 4-byte member; over the large ones they would take
            // hundreds of thousands of calls.
            EXPECT_EQ(read_all(archive, 2, false, chunk), "tail");
            continue;
        }
        EXPECT_EQ(read_all(archive, 0, false, chunk), a.members[0].data);
        EXPECT_EQ(read_all(archive, 1, false, chunk), a.members[1].data);
    }
}

TEST(ZipReader, TakesSizesAndOffsetsFromZip64Fields) {
    TempDir dir;
    Archive a;
    a.zip64 = Zip64End::RecordAndLocator;
    a.members = {
        Member{.name = "a", .data = "first", .zip64 = true},
        Member{.name = "b", .data = std::string(3000, 'b'), .method = DEFLATED, .zip64 = true}};
    auto archive = open(dir, a);
    auto second = archive.member(1);
    ASSERT_TRUE(second.has_value());
    // The size must come back as the real 3000 although the member is written with `zip64` set.
    EXPECT_EQ((*second)->size, 3000u);
    EXPECT_EQ(read_all(archive, 0), "first");
    EXPECT_EQ(read_all(archive, 1), a.members[1].data);
}

TEST(ZipReader, RefusesEncryptedMembersAndUnknownMethods) {
    TempDir dir;
    Archive a;
    // "both" is encrypted and has an unknown method; the last check below fixes that encryption is
    // reported first.
    a.members = {Member{.name = "secret", .data = "xxxx", .encrypted = true},
                 Member{.name = "bzip2", .data = "BZh9", .method = 12},
                 Member{.name = "both", .data = "BZh9", .method = 12, .encrypted = true}};
    auto archive = open(dir, a);
    auto secret = archive.open_member(0);
    ASSERT_FALSE(secret.has_value());
    EXPECT_EQ(secret.error().kind, qbox::ZipError::Kind::UnsupportedArchive);
    EXPECT_EQ(secret.error().message, "Password required to decrypt file");
    auto bzip2 = archive.open_member(1);
    ASSERT_FALSE(bzip2.has_value());
    EXPECT_EQ(bzip2.error().kind, qbox::ZipError::Kind::UnsupportedMethod);
    EXPECT_EQ(bzip2.error().method, 12);
    auto both = archive.open_member(2);
    ASSERT_FALSE(both.has_value());
    EXPECT_EQ(both.error().kind, qbox::ZipError::Kind::UnsupportedArchive);
}

// Each case must open normally and fail only while its data is read, with exactly the given
// message.
TEST(ZipReader, ReportsDamagedDataAsReadErrors) {
    struct Case {
        const char* what;
        Member member;
        std::string error;
    };
    const std::string text = noise(20000);
    // A forged `crc32` leaves the data intact, so those members decode to the end before the
    // mismatch shows. The last case declares 100000 compressed bytes for 3 real ones; running into
    // the end of the file is expected to surface as a checksum error, not as one of its own.
    const Case cases[] = {
        {"wrong stored CRC", Member{.name = "m", .data = "abc", .crc32 = 1}, "Invalid checksum"},
        {"wrong deflated CRC", Member{.name = "m", .data = text, .method = DEFLATED, .crc32 = 7},
         "Invalid checksum"},
        {"truncated deflate",
         Member{.name = "m", .data = text, .method = DEFLATED, .drop_compressed_tail = 100},
         "incomplete deflate stream"},
        {"corrupt deflate",
         Member{.name = "m", .data = text, .method = DEFLATED, .compressed = "\xff\xff\xff\xff"},
         "corrupt deflate stream"},
        {"stored data cut by the end of the file",
         Member{.name = "m", .data = "abc", .declared_compressed_size = 100000},
         "Invalid checksum"},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case, since `open_bytes` writes to the same file name every
        // time.
        TempDir dir;
        Archive a;
        a.members = {c.member};
        auto archive = open(dir, a);
        auto data = read_all(archive, 0);
        ASSERT_FALSE(data.has_value()) << c.what;
        EXPECT_EQ(data.error().message(), c.error) << c.what;
    }
}

TEST(ZipReader, EachDeflatedMemberDecodesAfreshWhateverTheReadersBeforeItLeftUndone) {
    TempDir dir;
    Archive a;
    // noise(30000) alone would begin with exactly the bytes of `first`. Dropping 7 bytes shifts
    // it, so output left over from one member can't pass for the other; `second` is 30000 - 7 + 4
    // = 29997 bytes long.
    const std::string first = noise(20000), second = noise(30000).substr(7) + "tail";
    a.members = {
        Member{.name = "first", .data = first, .method = DEFLATED},
        Member{.name = "corrupt", .data = first, .method = DEFLATED, .compressed = "\xff\xff"},
        Member{.name = "second", .data = second, .method = DEFLATED},
    };
    auto archive = open(dir, a);
    std::string chunk(100, '\0');
    {
        // Dropped halfway, with input and output of its own still pending.
        auto reader = archive.open_member(0);
        ASSERT_TRUE(reader.has_value());
        // Takes 100 of the 20000 bytes, and expects a single read to fill the buffer.
        ASSERT_EQ(reader->read(std::as_writable_bytes(std::span(chunk))), chunk.size());
        EXPECT_EQ(chunk, first.substr(0, chunk.size()));
    }
    // This reader ends in a decoding error, another state that must not carry over to the readers
    // opened next.
    EXPECT_FALSE(read_all(archive, 1).has_value());
    // Two readers at once, read in turns.
    auto one = archive.open_member(2);
    auto other = archive.open_member(0);
    ASSERT_TRUE(one.has_value() && other.has_value());
    std::string got_one, got_other;
    // Runs until both readers return 0 in the same round. With full 100-byte reads `other` is
    // finished after 200 rounds and `one` after 300, so a finished reader is asked again many
    // times and must keep returning 0.
    for (bool more = true; more;) {
        more = false;
        for (auto [reader, out] : {std::pair{&*one, &got_one}, std::pair{&*other, &got_other}}) {
            auto got = reader->read(std::as_writable_bytes(std::span(chunk)));
            ASSERT_TRUE(got.has_value()) << got.error().message();
            out->append(chunk, 0, *got);
            more = more || *got > 0;
        }
    }
    EXPECT_EQ(got_one, second);
    EXPECT_EQ(got_other, first);
    EXPECT_EQ(read_all(archive, 2), second);
}

// The third argument of `read_all` asks for the stop. With it, data longer than declared is an
// error; without it, the whole data is delivered.
TEST(ZipReader, StopsAtTheDeclaredSizeOnlyWhenAsked) {
    TempDir dir;
    Archive a;
    // One member exceeds its declared size by far, 100000 against 10, the other by a single byte,
    // 50 against 49. "exact" shows that reaching the size without passing it is no error.
    a.members = {Member{.name = "deflated",
                        .data = std::string(100000, 'x'),
                        .method = DEFLATED,
                        .declared_size = 10},
                 Member{.name = "stored", .data = std::string(50, 's'), .declared_size = 49},
                 Member{.name = "exact", .data = std::string(50, 'e'), .method = DEFLATED}};
    auto archive = open(dir, a);
    for (std::size_t i : {0u, 1u}) {
        auto stopped = read_all(archive, i, true);
        ASSERT_FALSE(stopped.has_value()) << i;
        EXPECT_EQ(stopped.error(), qbox::FileError::PastDeclaredSize);
        auto whole = read_all(archive, i, false);
        ASSERT_TRUE(whole.has_value()) << whole.error().message();
        EXPECT_EQ(whole->size(), a.members[i].data.size());
    }
    EXPECT_EQ(read_all(archive, 2, true), a.members[2].data);
}

TEST(ZipReader, ChecksTheLocalHeaderOfAMember) {
    TempDir dir;
    Archive a;
    a.members = {Member{.name = "ok", .data = "fine"},
                 Member{.name = "lost", .data = "gone", .no_local_header = true}};
    // Opening the archive succeeds despite the absent local header; the error appears when that
    // member is looked up, and the intact member stays usable.
    auto archive = open(dir, a);
    EXPECT_TRUE(archive.member(0).has_value());
    auto lost = archive.member(1);
    ASSERT_FALSE(lost.has_value());
    EXPECT_EQ(lost.error().kind, qbox::ZipError::Kind::InvalidArchive);
}

TEST(ZipReader, RefusesAnArchiveWithoutEndRecordOrWithADirectoryOutsideIt) {
    TempDir dir;
    // The text is 24 bytes, longer than the 22 of the smallest end record, so it is not refused
    // for its length alone.
    auto none = qbox::ZipArchive::open(qbox_tests::open_bytes(dir, "not a zip archive at all"));
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind, qbox::ZipError::Kind::InvalidArchive);
    Archive forged;
    forged.members = {Member{.name = "a", .data = "a"}};
    forged.zip64 = Zip64End::RecordAndLocator;
    // Claims 2^60 entries for one real member. At 46 bytes or more per central directory entry the
    // total exceeds 2^64, so a plain 64-bit product would wrap.
    forged.zip64_total_entries = std::uint64_t{1} << 60;
    auto huge = qbox::ZipArchive::open(qbox_tests::open_bytes(dir, forged.bytes()));
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().kind, qbox::ZipError::Kind::InvalidArchive);
}

} // namespace

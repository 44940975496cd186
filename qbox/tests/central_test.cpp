/*
 * Checks `read_central_directory` and `entry_name_is` against archives laid out with the ZIP
 * builder. A typical test starts from `two_members()`, changes the fields it is about, turns the
 * Archive into bytes and reads them back through a file in a TempDir. Archives that must fail
 * stand in BROKEN and run through one parameterized test, which compares the exact message or,
 * where the message is empty, asks for an i/o error. The name comparison needs no archive and runs
 * from a table of raw bytes, flag and text.
 */
#include "qbox/central.hpp"

#include "helpers.hpp"

#include <functional>

namespace {

using namespace qbox_testing;
using qbox_tests::TempDir;

// The two members differ in method and UTF-8 flag, so a test can tell that the flag is read per
// entry.
Archive two_members() {
    Archive a;
    a.members = {Member{.name = "a.txt", .data = "alpha"},
                 Member{.name = "b.txt", .data = "beta", .method = DEFLATED, .utf8 = true}};
    return a;
}

TEST(CentralDirectory, ListsEntriesWithNamesAndFlagsInOrder) {
    TempDir dir;
    Archive a = two_members();
    a.comment = "a comment";
    auto entries = qbox::read_central_directory(qbox_tests::open_bytes(dir, a.bytes()));
    // The streamed part runs only when the assertion fails, so `error()` is not called on a result
    // that holds a value.
    ASSERT_TRUE(entries.has_value()) << entries.error().message;
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0], (qbox::CentralEntry{"a.txt", false}));
    EXPECT_EQ((*entries)[1], (qbox::CentralEntry{"b.txt", true}));
}

TEST(CentralDirectory, FindsTheEndRecordBehindTheLongestComment) {
    TempDir dir;
    Archive a = two_members();
    // 65535 is the most the 16-bit length field can say, which puts the end record 22 + 65535 =
    // 65557 bytes before the end of the file.
    a.comment = std::string(65535, 'c');
    auto entries = qbox::read_central_directory(qbox_tests::open_bytes(dir, a.bytes()));
    ASSERT_TRUE(entries.has_value()) << entries.error().message;
    EXPECT_EQ(entries->size(), 2u);
}

TEST(CentralDirectory, ReadsCountAndOffsetFromTheZip64Record) {
    TempDir dir;
    Archive a = two_members();
    // The end record now holds all ones for the count and the offset, so the 2 entries can come
    // only from the ZIP64 record.
    a.zip64 = Zip64End::RecordAndLocator;
    a.members[1].zip64 = true;
    auto entries = qbox::read_central_directory(qbox_tests::open_bytes(dir, a.bytes()));
    ASSERT_TRUE(entries.has_value()) << entries.error().message;
    EXPECT_EQ(entries->size(), 2u);
}

TEST(CentralDirectory, WalksALongDirectoryThatStartsBeforeTheEndWindow) {
    TempDir dir;
    Archive a;
    // A directory header takes 46 bytes and its name, here 12 to 15, so the directory is about
    // 182,000 bytes long, well over the 65557 that the longest comment and its end record take.
    for (int i = 0; i < 3000; ++i) {
        a.members.push_back(Member{.name = "member-" + std::to_string(i) + ".txt", .data = "x"});
    }
    auto entries = qbox::read_central_directory(qbox_tests::open_bytes(dir, a.bytes()));
    ASSERT_TRUE(entries.has_value()) << entries.error().message;
    ASSERT_EQ(entries->size(), 3000u);
    EXPECT_EQ(entries->back().raw_name, "member-2999.txt");
}

TEST(CentralDirectory, AcceptsAnExtraFieldRecordThatRunsPastTheField) {
    TempDir dir;
    Archive a = two_members();
    // The record claims 0xFFF0 = 65520 bytes and four follow. For an ID other than 0x7075 this is
    // let through.
    a.members[0].central_extra = le16(0x5455) + le16(0xFFF0) + "abcd";
    auto entries = qbox::read_central_directory(qbox_tests::open_bytes(dir, a.bytes()));
    ASSERT_TRUE(entries.has_value()) << entries.error().message;
    EXPECT_EQ(entries->size(), 2u);
}

TEST(CentralDirectory, AnArchiveWithoutEntriesGivesAnEmptyList) {
    TempDir dir;
    auto entries = qbox::read_central_directory(qbox_tests::open_bytes(dir, Archive{}.bytes()));
    ASSERT_TRUE(entries.has_value());
    EXPECT_TRUE(entries->empty());
}

struct Broken {
    const char* what;
    // A function, so that an archive is built when its case runs.
    std::function<std::string()> bytes;
    std::string message; // empty: an i/o error
};

// These strings stand above BROKEN because objects at namespace scope in one file are initialized
// in order of definition, and the table copies them.
const std::string NO_END = "no end of central directory record";
const std::string ENDS_EARLY = "the central directory ends before it says it does";
const std::string UNICODE_PATH =
    "a member carries extra field 0x7075, which replaces the name recorded for it; a "
    "container's members are named once (SPEC 2.1)";

// An Archive without members is 22 bytes long; "21 bytes" cuts off the first, and with it the
// signature.
const Broken BROKEN[] = {
    {"empty file", [] { return std::string(); }, NO_END},
    {"21 bytes", [] { return Archive{}.bytes().substr(1); }, NO_END},
    {"no signature", [] { return std::string(100, 'x'); }, NO_END},
    {"a byte after the longest comment",
     [] {
         // The record now starts 65558 bytes before the end, one further than a record with the
         // longest comment can, so it is reported as absent rather than as followed by extra
         // bytes.
         Archive a = two_members();
         a.comment = std::string(65535, 'c');
         a.trailing = "!";
         return a.bytes();
     },
     NO_END},
    {"a fake end record in the comment",
     [] {
         // The comment is itself a 22-byte end record: 4 + 4 * 2 + 10. It lies last, and its zero
         // comment length makes it end the file exactly, so its counts of 1 and 2 are the ones
         // reported, not the real record's 2 and 2.
         Archive a = two_members();
         a.comment = std::string("PK\x05\x06", 4) + le16(0) + le16(0) + le16(1) + le16(2) +
                     std::string(10, '\0');
         return a.bytes();
     },
     "the end of central directory record says 1 entries on this disk and 2 in total; a "
     "container is a single-disk archive"},
    {"entries on this disk differ, disks too",
     [] {
         // Both rules are broken here; the expected text shows that the counts are compared before
         // the disk number.
         Archive a = two_members();
         a.entries_on_disk = 3;
         a.total_entries = 5;
         a.disk_number = 1;
         return a.bytes();
     },
     "the end of central directory record says 3 entries on this disk and 5 in total; a "
     "container is a single-disk archive"},
    {"split across disks",
     [] {
         Archive a = two_members();
         a.central_disk = 2;
         return a.bytes();
     },
     "the archive is split across disks; a container is a single-disk archive"},
    {"a self-extractor stub in front",
     [] {
         // The offsets do not count the stub, so the recorded directory offset leads into the run
         // of S, where no header signature is found.
         Archive a = two_members();
         a.stub = std::string(5000, 'S');
         return a.bytes();
     },
     ENDS_EARLY},
    {"a count larger than the entries",
     [] {
         // After two headers the third read meets the end record. Its 22 bytes and the 40 of the
         // comment are enough for a 46-byte header, so the wrong signature is what fails.
         Archive a = two_members();
         a.entries_on_disk = 3;
         a.total_entries = 3;
         a.comment = std::string(40, 'c');
         return a.bytes();
     },
     ENDS_EARLY},
    {"a count larger than the entries where the file ends first",
     [] {
         // Without the comment 22 bytes are left, too few for a header of 46, so the read itself
         // fails.
         Archive a = two_members();
         a.entries_on_disk = 3;
         a.total_entries = 3;
         return a.bytes();
     },
     ""},
    {"a central directory offset past the end",
     [] {
         Archive a = two_members();
         a.central_offset = 1000000;
         return a.bytes();
     },
     ""},
    {"ZIP64 values without the locator",
     [] {
         Archive a = two_members();
         a.zip64 = Zip64End::RecordNoLocator;
         return a.bytes();
     },
     ""},
    {"a Unicode Path extra field",
     [] {
         Archive a = two_members();
         // The search has to step over a sound record to reach the second one.
         a.members[1].central_extra =
             extra_record(0x5455, "\x01\x02\x03\x04\x05") + extra_record(0x7075, "\x01name");
         return a.bytes();
     },
     UNICODE_PATH},
    {"a truncated Unicode Path record at the end",
     [] {
         Archive a = two_members();
         // The ID alone is enough for the refusal, though the record claims 40 bytes and has two.
         a.members[0].central_extra = le16(0x7075) + le16(40) + "ab";
         return a.bytes();
     },
     UNICODE_PATH},
};

// GoogleTest finds this by the argument's namespace and prints the case's name instead of the
// object's bytes.
void PrintTo(const Broken& broken, std::ostream* out) {
    *out << broken.what;
}

class BrokenArchive : public testing::TestWithParam<Broken> {};

TEST_P(BrokenArchive, FailsWithItsMessage) {
    TempDir dir;
    const std::string& message = GetParam().message;
    auto entries = qbox::read_central_directory(qbox_tests::open_bytes(dir, GetParam().bytes()));
    ASSERT_FALSE(entries.has_value());
    if (message.empty()) {
        EXPECT_TRUE(entries.error().is_io()) << entries.error().message;
    } else {
        EXPECT_FALSE(entries.error().is_io()) << entries.error().io.message();
        EXPECT_EQ(entries.error().message, message);
    }
}

// The parameter is not named `info`: the macro's own function has a parameter of that name.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenArchive, testing::ValuesIn(BROKEN), [](const auto& test) {
    // GoogleTest takes letters, digits and underscores in a test name, so "21 bytes" becomes
    // 21_bytes. Two cases must still differ in `what` after this replacement.
    std::string name;
    for (char c : std::string_view(test.param.what)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
});

TEST(CentralDirectory, BytesAfterTheEndRecordNameWhereItEndsAndTheFileLength) {
    TempDir dir;
    Archive a = two_members();
    a.comment = "note";
    a.trailing = "a second file";
    const std::string bytes = a.bytes();
    auto entries = qbox::read_central_directory(qbox_tests::open_bytes(dir, bytes));
    ASSERT_FALSE(entries.has_value());
    EXPECT_EQ(entries.error().message,
              "the end of central directory record does not end the file: it accounts for " +
                  std::to_string(bytes.size() - 13) + " bytes of " + std::to_string(bytes.size()));
}

TEST(EntryName, ComparesByTheNamesEncoding) {
    struct Case {
        std::string raw;
        bool utf8;
        std::string text;
        bool equal;
    };
    // Without the flag a raw byte is decoded by code page 437, with it the name has to be valid
    // UTF-8. An invalid name equals nothing, not even the same bytes, as the two 0x81 cases with
    // the flag show.
    const Case cases[] = {
        {"\x81", false, "\u00FC", true},           // code page 437
        {"\x80\xFF", false, "\u00C7\u00A0", true}, // both ends of the upper half
        {"\x81", true, "\u00FC", false},           // the same byte as UTF-8 is invalid
        {"\x81", true, "\x81", false},
        {"\xC3\xBC", true, "\u00FC", true},
        {"\xC3\xBC", false, "\u00FC", false}, // two code page 437 characters
        {"Report.pdf", false, "report.pdf", false},
        {"report.pdf", false, "report.pdf", true},
        {"report.pdf", false, "report.pd", false},
        {"report.pd", false, "report.pdf", false},
        {"", false, "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qbox::entry_name_is({c.raw, c.utf8}, c.text), c.equal)
            << "raw " << testing::PrintToString(c.raw) << " utf8 " << c.utf8;
    }
}

} // namespace

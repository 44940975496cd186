/*
 * Exercises containers from end to end: the full open, the scan that reads just the Tabulet, and
 * the extraction of the content member into a directory. A test usually builds an Archive with
 * `basic()` or `with_tabulet()`, changes the part it is about, writes the bytes into a TempDir and
 * compares the result or the whole error text. The REFUSED table goes through the full open and
 * the scan in several file layouts, and its Stage says whether the scan has to fail as well. How
 * the scan reads a file depends on the length of the one before on its thread, so the order of
 * scans matters in some tests. Smaller tables cover names, member kinds and error texts.
 */
#include "qbox/container.hpp"

#include "helpers.hpp"
#include "source.hpp"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace qbox_testing;
using qbox_tests::TempDir;

// This is 33 bytes long. Tests compare sizes with it, so a member standing in for the wrong one
// should have another length.
const std::string PDF = "%PDF-1.4\n% a tiny document\n%%EOF\n";

// The Tabulet is `members[0]` and the content `members[1]` unless the options turn them round; the
// cases below change members by these indexes.
Archive basic(std::string_view more = {}, ContainerOptions options = {}) {
    return container(tabulet_text("report.pdf", more), "report.pdf", PDF, options);
}

// The text goes in as given, so it may be broken TOML or not UTF-8. The content member keeps the
// name "report.pdf" whatever the text says.
Archive with_tabulet(std::string_view text) {
    return container(text, "report.pdf", PDF);
}

// The whole file's bytes, through the stream buffer: GCC 12 reports a null dereference inside
// std::string's istreambuf_iterator constructor that cannot happen.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // An empty file inserts nothing and sets the fail bit on `bytes`, yet `str()` still gives the
    // empty string. A file that cannot be opened reads as empty too, so a test of empty content
    // has to check separately that the file exists.
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

TEST(OpenContainer, OpensTheSmallestContainerWithEitherMethod) {
    for (auto [tab, body] :
         {std::pair{STORED, STORED}, std::pair{DEFLATED, DEFLATED}, std::pair{DEFLATED, STORED}}) {
        TempDir dir;
        // The braces fill the two methods in order and leave `tabulet_first` at true, which is why
        // the content is expected at index 1 below.
        auto path = dir.write("x.qbox", basic("pages = 3", {tab, body}).bytes());
        auto container = qbox::open_container(path);
        ASSERT_TRUE(container.has_value()) << container.error().text();
        EXPECT_EQ(container->version, "1.1");
        EXPECT_EQ(container->content_file, "report.pdf");
        ASSERT_EQ(container->content_index, std::optional<std::size_t>(1));
        EXPECT_EQ(container->members.size(), 2u);
        EXPECT_EQ(container->entries.size(), 2u);
        // `pages` is looked up at the root because `tabulet_text` places extra lines before the
        // `[content]` header.
        EXPECT_NE(tomldoc::find(container->tabulet.root, "pages"), nullptr);

        EXPECT_EQ(qbox::content_size(*container), PDF.size());
        // No problem here means that the version, the encryption flag and the method all let the
        // content be decoded.
        EXPECT_EQ(qbox::content_problem(*container), std::nullopt);
    }
}

TEST(OpenContainer, OpensOddButSoundArchives) {
    const std::pair<const char*, std::function<void(Archive&)>> cases[] = {
        {"ZIP64 records and fields",
         [](Archive& a) {
             // The end record and the members' headers then hold all ones, so the directory, the
             // sizes and the offsets have to come from the ZIP64 structures.
             a.zip64 = Zip64End::RecordAndLocator;
             for (Member& m : a.members) {
                 m.zip64 = true;
             }
         }},
        {"a stub in front with offsets from the file start",
         [](Archive& a) {
             // Unlike a stub the offsets do not count, this one is accepted: each recorded offset
             // already includes the 70000 bytes.
             a.stub = std::string(70000, 'S');
             a.offsets_from_file_start = true;
         }},
        {"data descriptors", [](Archive& a) { a.members[0].data_descriptor = true; }},
        {"comments and extra fields everywhere",
         [](Archive& a) {
             a.comment = "archive comment";
             for (Member& m : a.members) {
                 m.comment = "member comment";
                 // The directory's extra field is 4 + 5 = 9 bytes long and the local one 4 + 32 =
                 // 36. The data's start therefore has to be worked out from the local header; the
                 // directory's length would land 27 bytes short.
                 m.central_extra = extra_record(0x5455, "\x03\x01\x02\x03\x04");
                 // The count is given because a literal of zero bytes would end at the first one
                 // when turned into a string.
                 m.local_extra = extra_record(0x000a, std::string(32, '\0'));
             }
         }},
        {"MS-DOS host and a directory entry",
         [](Archive& a) {
             for (Member& m : a.members) {
                 m.host_system = HOST_MSDOS;
                 m.external_attributes = 0x20;
             }
             // Placed in front, the directory entry moves the Tabulet and the content to indexes 1
             // and 2, so neither may be assumed to come first.
             a.members.insert(a.members.begin(), Member{.name = "extra/",
                                                        .host_system = HOST_MSDOS,
                                                        .external_attributes = MSDOS_DIRECTORY});
         }},
        {"the Tabulet last", [](Archive& a) { std::swap(a.members[0], a.members[1]); }},
    };
    for (const auto& [what, change] : cases) {
        TempDir dir;
        TempDir out;
        Archive a = basic("pages = 2");
        change(a);
        auto path = dir.write("x.qbox", a.bytes());
        auto container = qbox::open_container(path);
        ASSERT_TRUE(container.has_value()) << what << ": " << container.error().text();
        // Extraction starts from the path again and so reads the archive anew; it does not use the
        // `container` opened above.
        auto written = qbox::extract_content_file(path, out.path());
        ASSERT_TRUE(written.has_value()) << what << ": " << written.error().text();
        EXPECT_EQ(std::filesystem::file_size(*written), PDF.size()) << what;
    }
}

TEST(OpenContainer, ReadsMembersOnEitherSideOfTheEndWindow) {
    std::string content(300000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        // Neighbouring bytes differ: the first three are 0, 247 and 238 as unsigned values. A
        // block copied one byte off therefore shows, which it would not in a run of one letter.
        content[i] = static_cast<char>((i * 7919) >> 5);
    }
    for (bool tabulet_first : {true, false}) {
        TempDir dir;
        TempDir out;
        // With 300000 bytes of stored content between them, the Tabulet lies far from the end of
        // the file when it comes first and close to it when it comes last.
        auto path = dir.write("x.qbox", container(tabulet_text("big.bin", "pages = 9"), "big.bin",
                                                  content, {.tabulet_first = tabulet_first})
                                            .bytes());
        auto document = qbox::read_tabulet(*qbox::File::open(path), qbox::TABULET_LIMIT);
        ASSERT_TRUE(document.has_value()) << document.error().text();
        EXPECT_NE(tomldoc::find(document->root, "pages"), nullptr);
        auto written = qbox::extract_content_file(path, out.path());
        ASSERT_TRUE(written.has_value()) << written.error().text();
        // Compared inside EXPECT_TRUE, so that a failure does not print two strings of 300000
        // bytes.
        EXPECT_TRUE(slurp(*written) == content);
    }
}

TEST(OpenContainer, ReadsFilesJustShorterAndLongerThanItsFirstRead) {
    // The first read takes the whole of a file shorter than it; a file that fills it is read
    // again at its end. Either member may lie in either part.
    const auto archive = [](std::size_t content_size, bool tabulet_first) {
        return container(tabulet_text("c.bin", "pages = 9"), "c.bin",
                         std::string(content_size, 'c'), {.tabulet_first = tabulet_first})
            .bytes();
    };
    for (bool tabulet_first : {true, false}) {
        // The content is stored, so each byte of it adds exactly one to the file. Subtracting the
        // size of an archive with empty content gives the content length for a wanted file length.
        const std::size_t overhead = archive(0, tabulet_first).size();
        for (std::size_t length :
             {qbox::HEAD_READ - 1, qbox::HEAD_READ, qbox::HEAD_READ + 1,
              qbox::HEAD_READ + qbox::TAIL_READ - 1, qbox::HEAD_READ + qbox::TAIL_READ + 1,
              qbox::HEAD_READ + qbox::END_WINDOW - 1, qbox::HEAD_READ + qbox::END_WINDOW + 1}) {
            TempDir dir;
            const std::string bytes = archive(length - overhead, tabulet_first);
            // Guards the arithmetic above: the cases mean something only when the file has exactly
            // the length at the boundary.
            ASSERT_EQ(bytes.size(), length);
            auto path = dir.write("x.qbox", bytes);
            auto document = qbox::read_tabulet(*qbox::File::open(path), qbox::TABULET_LIMIT);
            ASSERT_TRUE(document.has_value()) << length << ": " << document.error().text();
            EXPECT_NE(tomldoc::find(document->root, "pages"), nullptr) << length;
            auto opened = qbox::open_container(*qbox::File::open(path));
            ASSERT_TRUE(opened.has_value()) << length << ": " << opened.error().text();
            EXPECT_EQ(opened->content_file, "c.bin");
        }
    }
}

TEST(OpenContainer, FindsTheEndRecordAndItsZip64LocatorWhereverTheFirstEndWindowStarts) {
    // The end record of a file longer than the first read is looked for in a small end window
    // first, which starts at a page boundary. Stubs of every length over a page move the end
    // record and the ZIP64 locator in front of it across that window's start, and a comment
    // longer than the window leaves the record out of it: wherever they are, the values are the
    // ZIP64 record's (the end record's own are all ones).
    Archive a = basic("pages = 5");
    a.zip64 = Zip64End::RecordAndLocator;
    // Without this the stub would make the recorded offsets wrong, and the test would fail for a
    // reason other than the window.
    a.offsets_from_file_start = true;
    TempDir dir;
    for (std::size_t comment : {std::size_t{0}, std::size_t{5000}}) {
        a.comment = std::string(comment, 'c');
        // The step of 5 is shorter than the 20-byte locator and the 22-byte end record, so a
        // position that cuts through either of them is not jumped over.
        for (std::size_t stub = qbox::HEAD_READ; stub <= qbox::HEAD_READ + qbox::PAGE + 64;
             stub += 5) {
            a.stub = std::string(stub, 'S');
            auto path = dir.write("x.qbox", a.bytes());
            // The scan and the full open are both checked, since either has to find the ZIP64
            // values at this position.
            auto scanned = qbox::read_tabulet(*qbox::File::open(path), qbox::TABULET_LIMIT);
            ASSERT_TRUE(scanned.has_value())
                << stub << ", " << comment << ": " << scanned.error().text();
            auto opened = qbox::open_container(path);
            ASSERT_TRUE(opened.has_value())
                << stub << ", " << comment << ": " << opened.error().text();
            EXPECT_EQ(opened->members.size(), 2u) << stub << ", " << comment;
        }
    }
}

// The bytes that read calls of this process have returned so far.
std::uint64_t bytes_read_so_far() {
    // The file has one "key: value" pair on a line. `rchar` counts what read calls returned,
    // whether it came from the disk or from the page cache, so a file just written is counted like
    // any other.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

TEST(OpenContainer, TheScanReadsOfABigContainerOnlyWhatTheTabuletNeeds) {
    // The first page, the end record's pages and the members' local headers: not the content
    // around them (the first read of such a file once took 16 KiB and its end 64 KiB).
    const std::string content(3 << 20, 'z');
    // The content is stored, so its 3145728 bytes really lie in the file and a scan that read
    // through them would go far over the bound.
    TempDir dir;
    for (bool tabulet_first : {true, false}) {
        for (std::uint16_t method : {STORED, DEFLATED}) {
            auto path =
                dir.write("x.qbox", container(tabulet_text("c.bin", "pages = 9"), "c.bin", content,
                                              {.tabulet_method = method,
                                               .content_method = STORED,
                                               .tabulet_first = tabulet_first})
                                        .bytes());
            // The scan reads a file as long when the one before on its thread was: the first
            // read of this one is read as a small one.
            ASSERT_TRUE(
                qbox::read_tabulet(*qbox::File::open(path), qbox::TABULET_LIMIT).has_value());
            // Opened before the first reading of the counter, so that just the scan lies between
            // the two.
            auto file = qbox::File::open(path);
            ASSERT_TRUE(file.has_value());
            const std::uint64_t before = bytes_read_so_far();
            auto scanned = qbox::read_tabulet(std::move(*file), qbox::TABULET_LIMIT);
            // The counter now also includes what the first call read from /proc itself, so the
            // difference is slightly more than the scan's own share.
            const std::uint64_t read = bytes_read_so_far() - before;
            ASSERT_TRUE(scanned.has_value()) << scanned.error().text();
            EXPECT_LE(read, 4 * qbox::PAGE)
                << "Tabulet first " << tabulet_first << ", method " << method;
        }
    }
}

enum class Stage {
    Common, // read_tabulet fails the same way
    Keys,   // only a full open fails; the scan still reads the Tabulet
};

struct Refused {
    const char* what;
    // Called anew for each layout, so a stub or comment added for one does not reach the next.
    std::function<Archive()> archive;
    Stage stage;
    // The complete error text, compared exactly.
    std::string text;
    // The case sets where things lie itself, so it is read only as built.
    bool fixed_layout = false;
};

// Lets GoogleTest print the case's name when a test fails.
void PrintTo(const Refused& refused, std::ostream* out) {
    *out << refused.what;
}

// Cases give everything but the name, which is set here before the member replaces the Tabulet of
// a sound archive.
Archive tabulet_member(Member member) {
    Archive a = basic();
    member.name = "quirebox.tabulet.toml";
    a.members[0] = std::move(member);
    return a;
}

// Has to stay above REFUSED, whose texts are put together from it while the file's objects are
// initialized in order.
const std::string TAB = "\"quirebox.tabulet.toml\"";

// The first case is an end record of 22 bytes followed by 10 of text, hence "22 bytes of 32". A
// stub or a comment would change these numbers, so its layout is fixed.
const Refused REFUSED[] = {
    {"not an archive", [] { return Archive{.trailing = "plain text"}; }, Stage::Common,
     "not a readable ZIP archive: the end of central directory record does not end the file: it "
     "accounts for 22 bytes of 32",
     true},
    {"split archive",
     [] {
         // The entry counts still agree, so the check of the disk numbers is the one that refuses.
         Archive a = basic();
         a.disk_number = 1;
         return a;
     },
     Stage::Common,
     "not a readable ZIP archive: the archive is split across disks; a container is a single-disk "
     "archive"},
    {"no members", [] { return Archive{}; }, Stage::Common,
     "no member named " + TAB + " (SPEC 2.1)"},
    {"Tabulet name in another case",
     [] {
         // One letter in upper case is enough: the Tabulet's name is compared with case.
         Archive a = basic();
         a.members[0].name = "Quirebox.tabulet.toml";
         return a;
     },
     Stage::Common, "no member named " + TAB + " (SPEC 2.1)"},
    {"two Tabulets, UTF-8 and code page 437",
     [] {
         Archive a = basic();
         a.members.push_back(a.members[0]);
         // The name is plain ASCII and reads the same by either encoding, so the flag does not
         // keep the two from counting as one name used twice.
         a.members.back().utf8 = true;
         return a;
     },
     Stage::Common, "2 members are named " + TAB + "; a container has exactly one (SPEC 2.1)"},
    {"Tabulet declared over the limit",
     [] { return tabulet_member({.data = "x = 1", .declared_size = 1048577}); }, Stage::Common,
     "the tabulet member declares 1048577 bytes, over this reader's limit of 1048576 (SPEC 6)"},
    {"Tabulet that inflates past the limit",
     [] {
         // The data is 2^20 + 1 bytes, one over the limit, but declares 1000. The check of the
         // declared size lets it pass, so the refusal has to come while it is decoded.
         return tabulet_member(
             {.data = std::string(1048577, '#'), .method = DEFLATED, .declared_size = 1000});
     },
     Stage::Common,
     "the tabulet member declares 1000 bytes and read past this reader's limit of 1048576 "
     "(SPEC 6)"},
    {"encrypted Tabulet", [] { return tabulet_member({.data = "x = 1", .encrypted = true}); },
     Stage::Common, "the member is encrypted (SPEC 2.5)"},
    {"Tabulet with method 12", [] { return tabulet_member({.data = "x = 1", .method = 12}); },
     Stage::Common, "compression method 12 is not compiled into this build (SPEC 2.5)"},
    {"Tabulet with a wrong CRC", [] { return tabulet_member({.data = "x = 1", .crc32 = 99}); },
     Stage::Common, "i/o error: Invalid checksum"},
    {"Tabulet with truncated deflate data",
     [] {
         // The compressed size is taken after the cut, so the headers agree with the bytes present
         // and the deflate stream alone is what ends too early.
         return tabulet_member(
             {.data = "x = 1\ny = 2\n", .method = DEFLATED, .drop_compressed_tail = 3});
     },
     Stage::Common, "i/o error: incomplete deflate stream"},
    {"Tabulet not UTF-8", [] { return with_tabulet("title = \"caf\xe9\"\n"); }, Stage::Common,
     TAB + " is not UTF-8 (SPEC 2.2)"},
    {"a Unicode Path extra field",
     [] {
         // The record is on the content member, not the Tabulet. The scan needs only the latter
         // and still has to refuse the archive.
         Archive a = basic();
         a.members[1].central_extra = extra_record(0x7075, "\x01\x00\x00\x00\x00other.pdf");
         return a;
     },
     Stage::Common,
     "not a readable ZIP archive: a member carries extra field 0x7075, which replaces the name "
     "recorded for it; a container's members are named once (SPEC 2.1)"},
    {"missing local header",
     [] {
         // The recorded offset then points straight at the content, "%PDF", where the local
         // header's signature should be. The scan notices it too, though it does not read this
         // member's data.
         Archive a = basic();
         a.members[1].no_local_header = true;
         return a;
     },
     Stage::Common, "not a readable ZIP archive: invalid local file header"},
    // The structure rules of every entry come before the ZIP reader's own rules, and those
    // before any local header, and all of them before the Tabulet is looked for.
    {"ZIP64 field too short",
     [] {
         // 0xFFFFFFFF in the 32-bit size means that the real value is in the ZIP64 field. That
         // field is there but empty, so there is no value to take.
         Archive a = basic();
         a.members[1].declared_size = 0xFFFFFFFF;
         a.members[1].central_extra = extra_record(0x0001, "");
         return a;
     },
     Stage::Common, "not a readable ZIP archive: a ZIP64 extended information field is too short"},
    {"ZIP64 field too short before a Unicode Path extra field",
     [] {
         // The ZIP64 fault is on the first member and the Unicode Path field on the second, and
         // the second is reported. Reading one entry completely before going on to the next would
         // turn this round.
         Archive a = basic();
         a.members[0].declared_size = 0xFFFFFFFF;
         a.members[0].central_extra = extra_record(0x0001, "");
         a.members[1].central_extra = extra_record(0x7075, "\x01\x00\x00\x00\x00other.pdf");
         return a;
     },
     Stage::Common,
     "not a readable ZIP archive: a member carries extra field 0x7075, which replaces the name "
     "recorded for it; a container's members are named once (SPEC 2.1)"},
    {"missing local header before a Unicode Path extra field",
     [] {
         // Again the later member's fault wins: the fields of the whole directory are checked
         // before a local header is looked at.
         Archive a = basic();
         a.members[0].no_local_header = true;
         a.members[1].central_extra = extra_record(0x7075, "");
         return a;
     },
     Stage::Common,
     "not a readable ZIP archive: a member carries extra field 0x7075, which replaces the name "
     "recorded for it; a container's members are named once (SPEC 2.1)"},
    {"missing local header before a ZIP64 field too short",
     [] {
         // Fixes the order of the two remaining checks: the ZIP64 fields of the whole directory
         // come before the first local header.
         Archive a = basic();
         a.members[0].no_local_header = true;
         a.members[1].declared_size = 0xFFFFFFFF;
         a.members[1].central_extra = extra_record(0x0001, "");
         return a;
     },
     Stage::Common, "not a readable ZIP archive: a ZIP64 extended information field is too short"},
    {"missing local header and no Tabulet",
     [] {
         // Two errors are possible; the local header of another member is reported before the
         // absence of the Tabulet.
         Archive a = basic();
         a.members[0].name = "other.toml";
         a.members[1].no_local_header = true;
         return a;
     },
     Stage::Common, "not a readable ZIP archive: invalid local file header"},
    {"missing local header of a second Tabulet",
     [] {
         // The name occurs twice here as well, but the bad local header is reported before the
         // names are counted.
         Archive a = basic();
         a.members.push_back(a.members[0]);
         a.members.back().no_local_header = true;
         return a;
     },
     Stage::Common, "not a readable ZIP archive: invalid local file header"},
    {"empty directory placed past the end", [] { return Archive{.central_offset = 4096}; },
     Stage::Common, "not a readable ZIP archive: the central directory lies outside the archive",
     true},
    {"stored Tabulet whose data runs off the end of the file",
     [] { return tabulet_member({.data = "x = 1", .declared_compressed_size = 1000000}); },
     Stage::Common, "i/o error: Invalid checksum"},
    {"Tabulet with corrupt deflate data",
     [] {
         // The three bytes are written as they stand. The low three bits of the first, all ones,
         // mark a final block of type 3, which deflate does not define, so decoding fails at once.
         return tabulet_member({.data = "x = 1", .method = DEFLATED, .compressed = "\xff\xff\xff"});
     },
     Stage::Common, "i/o error: corrupt deflate stream"},
    {"no version", [] { return with_tabulet("[content]\nfile = \"report.pdf\"\n"); }, Stage::Keys,
     "the tabulet has no `quirebox_version` key (SPEC 2.2)"},
    {"version as a float",
     [] { return with_tabulet("quirebox_version = 1.1\n[content]\nfile = \"report.pdf\"\n"); },
     Stage::Keys, "the tabulet's `quirebox_version` is not a string (SPEC 2.2)"},
    {"content as a string",
     [] { return with_tabulet("quirebox_version = \"1.1\"\ncontent = \"report.pdf\"\n"); },
     Stage::Keys, "the tabulet has no `content.file` key (SPEC 2.2)"},
    {"content without file", [] { return with_tabulet("quirebox_version = \"1.1\"\n[content]\n"); },
     Stage::Keys, "the tabulet has no `content.file` key (SPEC 2.2)"},
    {"file as an integer",
     [] { return with_tabulet("quirebox_version = \"1.1\"\ncontent = { file = 7 }\n"); },
     Stage::Keys, "the tabulet's `content.file` is not a string (SPEC 2.2)"},
    {"content.file differs in case",
     [] { return container(tabulet_text("Report.pdf"), "report.pdf", PDF); }, Stage::Keys,
     "content.file names \"Report.pdf\", which the archive does not contain (SPEC 2.1)"},
    {"content member twice",
     [] {
         // Two copies beside the original make the three that the text names.
         Archive a = basic();
         a.members.push_back(a.members[1]);
         a.members.push_back(a.members[1]);
         return a;
     },
     Stage::Keys,
     "3 members are named \"report.pdf\"; a container has exactly one content file (SPEC 2.1)"},
    {"content member is a directory",
     [] {
         // The name has no slash at its end: the entry is a directory by its Unix mode alone.
         Archive a = container(tabulet_text("pages"), "pages", "");
         a.members[1].external_attributes = UNIX_DIRECTORY;
         return a;
     },
     Stage::Keys,
     "the content member \"pages\" is a directory entry, rather than a regular file entry "
     "(SPEC 2.3)"},
    {"content member is an MS-DOS directory",
     [] {
         // The same case with the MS-DOS directory bit, which counts because the host system is
         // MS-DOS.
         Archive a = container(tabulet_text("pages"), "pages", "");
         a.members[1].host_system = HOST_MSDOS;
         a.members[1].external_attributes = MSDOS_DIRECTORY;
         return a;
     },
     Stage::Keys,
     "the content member \"pages\" is a directory entry, rather than a regular file entry "
     "(SPEC 2.3)"},
    {"content member is a symbolic link",
     [] {
         // In a Unix archive a link's data is its target. The open refuses the entry by its mode,
         // whatever the data says.
         Archive a = container(tabulet_text("link"), "link", "/etc/passwd");
         a.members[1].external_attributes = UNIX_SYMLINK;
         return a;
     },
     Stage::Keys,
     "the content member \"link\" is a symbolic link entry, rather than a regular file entry "
     "(SPEC 2.3)"},
    {"content member is a socket",
     [] {
         // The mode is 0140755, and its upper part 014 is a type without a name of its own here,
         // so the text shows the number in octal.
         Archive a = container(tabulet_text("sock"), "sock", "");
         a.members[1].external_attributes = UNIX_SOCKET;
         return a;
     },
     Stage::Keys,
     "the content member \"sock\" is an entry of type 0o14, rather than a regular file entry "
     "(SPEC 2.3)"},
};

// Where an archive's parts lie decides which reads fetch them: a small file is read whole by the
// first read; behind a long stub the end record and the central directory are in the first end
// window; behind the longest comment as well, the end record is found only in the widened window,
// and the central directory and the members lie before it.
struct Layout {
    const char* what;
    std::size_t stub = 0;
    std::size_t comment = 0;
};
// What a row leaves out is zero, so the first layout adds neither stub nor comment.
const Layout LAYOUTS[] = {
    {"as built"},
    {"behind a stub", 100000},
    {"behind a stub and before the longest comment", 100000, 65535},
};

class RefusedContainer : public testing::TestWithParam<Refused> {};

// Each case is written in each layout it allows. The full open has to give the expected text in
// all of them; the scan has to give the same text or succeed, depending on the stage.
TEST_P(RefusedContainer, GivesItsTextToAFullOpenAndToTheScanAsFarAsItLooks) {
    const Refused& c = GetParam();
    for (const Layout& layout : LAYOUTS) {
        if (c.fixed_layout && layout.stub + layout.comment > 0) {
            continue;
        }
        SCOPED_TRACE(layout.what);
        TempDir dir;
        Archive archive = c.archive();
        if (layout.stub > 0) {
            // The offsets have to include the stub, or the archive would be refused for its
            // directory's place and not for the fault of the case.
            archive.stub = std::string(layout.stub, 'S');
            archive.offsets_from_file_start = true;
        }
        // Appended rather than assigned, so a comment set by a case would be kept.
        archive.comment += std::string(layout.comment, 'c');
        auto path = dir.write("x.qbox", archive.bytes());
        auto opened = qbox::open_container(path);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().text(), c.text);

        // The scan reads a file as likely long when its last one was long: the first scan of
        // each layout follows another file's length (the last layout of the case before, or the
        // layout before), the second its own, so that each layout meets both ways of reading.
        for (int scan = 0; scan < 2; ++scan) {
            SCOPED_TRACE(scan == 0 ? "after another file" : "after itself");
            // The file is opened again for each scan, so the second does not start from what the
            // first one read.
            auto scanned = qbox::read_tabulet(*qbox::File::open(path), qbox::TABULET_LIMIT);
            if (c.stage == Stage::Common) {
                ASSERT_FALSE(scanned.has_value());
                EXPECT_EQ(scanned.error().text(), c.text);
            } else {
                // At this stage the scan succeeds: it reads the Tabulet as TOML and does not judge
                // its keys.
                EXPECT_TRUE(scanned.has_value()) << scanned.error().text();
            }
        }
    }
}

// The parameter is not named `info`: the macro's own function has a parameter of that name.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedContainer, testing::ValuesIn(REFUSED), [](const auto& test) {
    // Characters that GoogleTest does not take in a name become underscores, so the `what` texts
    // have to stay distinct after that. The cast keeps isalnum from getting a negative value.
    std::string name;
    for (char c : std::string_view(test.param.what)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
});

TEST(OpenContainer, ReadsATabuletOfExactlyTheLimit) {
    TempDir dir;
    std::string text = tabulet_text("report.pdf");
    // A comment line fills the text up: one byte for "#", one for the newline and the rest dashes,
    // hence the 2 in the subtraction.
    text += "#" + std::string(qbox::TABULET_LIMIT - text.size() - 2, '-') + "\n";
    ASSERT_EQ(text.size(), qbox::TABULET_LIMIT);
    auto path = dir.write("x.qbox", with_tabulet(text).bytes());
    auto container = qbox::open_container(path);
    EXPECT_TRUE(container.has_value()) << container.error().text();
    // The same file under a smaller limit shows that the limit is the caller's argument and that
    // the text names the one in force.
    auto small = qbox::read_tabulet(*qbox::File::open(path), 1000);
    ASSERT_FALSE(small.has_value());
    EXPECT_EQ(small.error().text(), "the tabulet member declares 1048576 bytes, over this "
                                    "reader's limit of 1000 (SPEC 6)");
}

TEST(OpenContainer, ReadsADeflatedTabuletPastItsDeclaredSizeUpToTheLimit) {
    TempDir dir;
    const std::string text = tabulet_text("report.pdf", "pages = 12");
    Archive a = with_tabulet(text);
    // The headers now say 5 bytes while the deflate data holds the whole text.
    a.members[0].declared_size = 5;
    auto path = dir.write("x.qbox", a.bytes());
    // The checksum covers all the data, so the whole text is read while it stays within the
    // limit; one byte more than the limit is refused however little is declared.
    struct Case {
        std::uint64_t limit;
        bool reads;
    };
    // The limits lie at the default, exactly at the text's length, one below it, and at the
    // declared 5. The last two pass the check of the declared size, since 5 is not over either,
    // and are refused once the data goes on past the limit.
    for (const Case c : {Case{qbox::TABULET_LIMIT, true}, Case{text.size(), true},
                         Case{text.size() - 1, false}, Case{5, false}}) {
        auto scanned = qbox::read_tabulet(*qbox::File::open(path), c.limit);
        if (c.reads) {
            ASSERT_TRUE(scanned.has_value()) << c.limit << ": " << scanned.error().text();
            EXPECT_NE(tomldoc::find(scanned->root, "pages"), nullptr);
        } else {
            ASSERT_FALSE(scanned.has_value()) << c.limit;
            EXPECT_EQ(scanned.error().text(),
                      "the tabulet member declares 5 bytes and read past this reader's limit of " +
                          std::to_string(c.limit) + " (SPEC 6)");
        }
    }
    // The full open accepts the false size in the same way as the scan.
    EXPECT_TRUE(qbox::open_container(path).has_value());
}

TEST(OpenContainer, TakesNoRoomForADeclaredSizeTheDataDoesNotFill) {
    // With no limit to speak of, a Tabulet declaring 2^62 or 2^64 - 1 bytes is read as far as
    // its data goes; the checksum covers what is there.
    TempDir dir;
    for (std::uint64_t declared : {std::uint64_t{1} << 62, UINT64_MAX}) {
        for (std::uint16_t method : {STORED, DEFLATED}) {
            Archive a = basic("pages = 4", {.tabulet_method = method});
            // Sizes like these do not fit 32 bits, so they have to be written in the ZIP64 field.
            a.members[0].zip64 = true;
            a.members[0].declared_size = declared;
            auto path = dir.write("x.qbox", a.bytes());
            // With the largest limit the declared size is not over it, so the read goes on.
            // Reserving memory for the declared size would fail here.
            auto scanned = qbox::read_tabulet(*qbox::File::open(path), UINT64_MAX);
            ASSERT_TRUE(scanned.has_value()) << declared << ": " << scanned.error().text();
            EXPECT_NE(tomldoc::find(scanned->root, "pages"), nullptr);
            // Under the ordinary limit the same file is refused for what it declares, before its
            // data matters.
            auto limited = qbox::read_tabulet(*qbox::File::open(path), qbox::TABULET_LIMIT);
            ASSERT_FALSE(limited.has_value());
            EXPECT_EQ(limited.error().text(), "the tabulet member declares " +
                                                  std::to_string(declared) +
                                                  " bytes, over this reader's limit of 1048576 "
                                                  "(SPEC 6)");
        }
    }
}

TEST(OpenContainer, PassesTheParsersMessageForABrokenTabulet) {
    TempDir dir;
    auto path = dir.write("x.qbox", with_tabulet("quirebox_version = \n").bytes());
    auto scanned = qbox::read_tabulet(*qbox::File::open(path), qbox::TABULET_LIMIT);
    ASSERT_FALSE(scanned.has_value());
    // The parser's wording is taken from the error itself, so this test fixes the text around it
    // and that it is not empty, but not the words.
    auto* error = std::get_if<qbox::ContainerError::TabuletNotToml>(&scanned.error().kind);
    ASSERT_NE(error, nullptr) << scanned.error().text();
    EXPECT_EQ(scanned.error().text(),
              TAB + " is not a valid TOML document (SPEC 2.2): " + error->message);
    EXPECT_FALSE(error->message.empty());
}

TEST(OpenContainer, RefusesEveryMalformedUtf8SequenceAsNotUtf8BeforeItsToml) {
    TempDir dir;
    // Writes the text as the Tabulet of a fresh container and scans it, replacing the file of the
    // call before.
    const auto scan = [&](const std::string& text) {
        auto path = dir.write("x.qbox", with_tabulet(text).bytes());
        return qbox::read_tabulet(*qbox::File::open(path), qbox::TABULET_LIMIT);
    };
    // The list has lone continuation bytes, overlong forms such as C0 80 and E0 9F BF, the
    // surrogates' ends ED A0 80 (U+D800) and ED BF BF (U+DFFF), sequences cut short, F4 90 80 80
    // just above U+10FFFF, bytes that cannot start a sequence, and a lead byte followed by a plain
    // letter.
    const char* bad[] = {"\x80",
                         "\xBF",
                         "\xC0\x80",
                         "\xC1\xBF",
                         "\xC2",
                         "\xE0\x80\x80",
                         "\xE0\x9F\xBF",
                         "\xED\xA0\x80",
                         "\xED\xBF\xBF",
                         "\xE2\x82",
                         "\xF0\x8F\xBF\xBF",
                         "\xF4\x90\x80\x80",
                         "\xF5\x80\x80\x80",
                         "\xF8",
                         "\xFF",
                         "\xC2\x41"};
    for (const char* sequence : bad) {
        for (const std::string& text :
             {tabulet_text("report.pdf") + "# " + sequence + "\n",
              // Broken TOML as well: the encoding is what is reported.
              "x = \n" + tabulet_text("report.pdf") + "title = \"" + sequence + "\"\n"}) {
            // The bad bytes stand in a comment in the first text and in a string in the second, so
            // the check has to cover the whole text and not just its values.
            auto scanned = scan(text);
            ASSERT_FALSE(scanned.has_value()) << text;
            EXPECT_EQ(scanned.error().text(), TAB + " is not UTF-8 (SPEC 2.2)") << text;
        }
    }
    // The first and last scalars of each length, and those beside the surrogates.
    auto scanned = scan(tabulet_text("report.pdf") +
                        "# \xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF "
                        "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\n");
    // These are valid, so a check that is too strict at a boundary fails here.
    EXPECT_TRUE(scanned.has_value()) << scanned.error().text();
}

TEST(OpenContainer, ReportsAMissingFileAsAnIoError) {
    TempDir dir;
    auto opened = qbox::open_container(dir.path() / "nothing.qbox");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().text(), "i/o error: No such file or directory");
}

TEST(OpenContainer, RefusesWhatIsNotARegularFileWithoutWaitingOnIt) {
    // A FIFO opened plainly would block until a writer comes; a directory opens but reads fail.
    TempDir dir;
    // Nothing ever opens the pipe for writing, so an open that waited would hang the test.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.qbox").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "folder.qbox");
    for (const char* name : {"pipe.qbox", "folder.qbox"}) {
        auto file = qbox::File::open(dir.path() / name);
        ASSERT_FALSE(file.has_value()) << name;
        EXPECT_EQ(file.error(), qbox::FileError::NotRegularFile) << name;
        auto opened = qbox::open_container(dir.path() / name);
        ASSERT_FALSE(opened.has_value()) << name;
        EXPECT_EQ(opened.error().text(), "i/o error: not a regular file") << name;
    }
    auto folder = qbox::File::open(dir.path());
    ASSERT_FALSE(folder.has_value());
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Names given to `open_at` and `open_listed_at` below are looked up in this directory.
    const qbox::File held(fd);
    auto fifo = qbox::File::open_at(held.fd(), "pipe.qbox");
    ASSERT_FALSE(fifo.has_value());
    EXPECT_EQ(fifo.error(), qbox::FileError::NotRegularFile);
    dir.write("good.qbox", basic().bytes());
    EXPECT_TRUE(qbox::File::open_at(held.fd(), "good.qbox").has_value());
    // Opened unchecked, as the scan opens a name listed as a regular file, the reading refuses
    // them the same way.
    for (const char* name : {"pipe.qbox", "folder.qbox"}) {
        auto listed = qbox::File::open_listed_at(held.fd(), name);
        // The open itself succeeds for both, unlike `File::open`; the error is expected from
        // `read_tabulet`.
        ASSERT_TRUE(listed.has_value()) << name;
        auto scanned = qbox::read_tabulet(std::move(*listed), qbox::TABULET_LIMIT);
        ASSERT_FALSE(scanned.has_value()) << name;
        const auto* io = std::get_if<qbox::ContainerError::Io>(&scanned.error().kind);
        ASSERT_NE(io, nullptr) << name << ": " << scanned.error().text();
        EXPECT_EQ(io->code, qbox::FileError::NotRegularFile) << name;
    }
}

TEST(ContentName, RefusesNamesThatAreNotPlainFilenames) {
    struct Case {
        std::string name;
        std::string text; // empty: accepted
    };
    // Backslashes are escaped twice: "a\\\\b.pdf" in C++ is a\\b.pdf in the Tabulet, which TOML
    // reads as a\b.pdf. The name with a slash, a colon and a backslash shows that the slash is
    // reported first.
    const Case cases[] = {
        {"", "content.file is empty (SPEC 2.3)"},
        {".", "content.file is `.` or `..` (SPEC 2.3)"},
        {"..", "content.file is `.` or `..` (SPEC 2.3)"},
        {"a/b.pdf", "content.file contains '/', so it is a path rather than a filename (SPEC 2.3)"},
        {"a\\\\b.pdf",
         "content.file contains '\\\\', so it is a path rather than a filename (SPEC 2.3)"},
        {"c:x", "content.file contains ':', which is read as rooting a path on some platforms "
                "(SPEC 2.3)"},
        {"tab\\there", "content.file contains U+0009, a control character (SPEC 2.3)"},
        {"del\\u007f", "content.file contains U+007F, a control character (SPEC 2.3)"},
        {"quirebox.tabulet.toml",
         "content.file is \"quirebox.tabulet.toml\", which names the tabulet member (SPEC 2.3)"},
        {"a/b:c\\\\d", "content.file contains '/', so it is a path rather than a filename (SPEC "
                       "2.3)"},
        {"...", ""},
        {".hidden", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The name is written into the Tabulet as a TOML basic string, escapes and all.
        const std::string text =
            "quirebox_version = \"1.1\"\n[content]\nfile = \"" + c.name + "\"\n";
        // Refused names get a content member called "x". They are judged before the archive is
        // searched, or the text would say that the member is missing. The accepted names have no
        // escapes, so they serve as the member's name directly.
        Archive a = container(text, c.name == "..." || c.name == ".hidden" ? c.name : "x", PDF);
        auto opened = qbox::open_container(dir.write("x.qbox", a.bytes()));
        if (c.text.empty()) {
            EXPECT_TRUE(opened.has_value()) << c.name << ": " << opened.error().text();
        } else {
            ASSERT_FALSE(opened.has_value()) << c.name;
            EXPECT_EQ(opened.error().text(), c.text) << c.name;
        }
    }
}

// What a full open, the pane and extraction make of a container whose content member is the
// one with `data`.
void expect_content(const Archive& a, const std::string& data, const char* what) {
    TempDir dir;
    TempDir out;
    const auto path = dir.write("x.qbox", a.bytes());
    auto opened = qbox::open_container(path);
    ASSERT_TRUE(opened.has_value()) << what << ": " << opened.error().text();
    // The size comes from the open and the bytes from the extraction, so both have to pick the
    // same member.
    EXPECT_EQ(qbox::content_size(*opened), data.size()) << what;
    auto written = qbox::extract_content_file(path, out.path());
    ASSERT_TRUE(written.has_value()) << what << ": " << written.error().text();
    EXPECT_EQ(slurp(*written), data) << what;
}

TEST(ContentMember, IsTheMemberAtTheMatchingEntrysPlaceNotTheFirstWithItsBytes) {
    // The bytes of "ü" in UTF-8 name "├╝" without the UTF-8 flag and "ü" with it.
    Archive a = container(tabulet_text("\u00fc"), "\u00fc", PDF);
    // `container` sets the flag by itself for a name that is not ASCII; the test depends on it.
    ASSERT_TRUE(a.members[1].utf8);
    // The new member has the same raw bytes but no flag and stands before the real one. Searching
    // by raw bytes would find it first, and its other length and data would show that.
    a.members.insert(a.members.begin() + 1,
                     Member{.name = "\xc3\xbc", .data = "another member, of another size"});
    expect_content(a, PDF, "flagged second");
}

TEST(ContentMember, TakesAnUnflaggedUtf8NameOnlyWhenNoNameDecodesToContentFile) {
    // Info-ZIP's zip writes "Überblick.pdf" as UTF-8 bytes and sets no flag; by code page 437
    // they read "├£berblick.pdf".
    const std::string name = "\u00dcberblick.pdf";
    const std::string cp437 = "\x9a"
                              "berblick.pdf"; // "Überblick.pdf" in code page 437
    // Starts with the one unflagged UTF-8 name and adds the given members behind it, so the match
    // by raw bytes always comes first in the archive.
    const auto with = [&](std::vector<Member> extra) {
        Archive a = container(tabulet_text(name), name, PDF);
        a.members[1].utf8 = false;
        for (Member& m : extra) {
            a.members.push_back(std::move(m));
        }
        return a;
    };
    expect_content(with({}), PDF, "Info-ZIP name alone");
    // The added name is 0x9A for "Ü", which decodes to the wanted name. It wins although it stands
    // later, so the raw match is a fallback and not a matter of order.
    expect_content(with({Member{.name = cp437, .data = "by code page 437"}}), "by code page 437",
                   "a name that decodes to it comes first");
    expect_content(with({Member{.name = name, .data = "flagged", .utf8 = true}}), "flagged",
                   "a flagged name comes first");

    TempDir dir;
    // Gives the error text, or an empty string when the container opens, so an unexpected success
    // shows up as a difference in the comparison.
    const auto refused = [&](const Archive& a) {
        auto opened = qbox::open_container(dir.write("x.qbox", a.bytes()));
        return opened ? std::string() : opened.error().text();
    };
    // Neither name decodes to the wanted one, so the fallback is used, and there too two matches
    // are refused.
    EXPECT_EQ(refused(with({Member{.name = name, .data = "twice"}})),
              "2 members are named \"\u00dcberblick.pdf\"; a container has exactly one content "
              "file (SPEC 2.1)");
    Archive bytes_of_another = with({});
    // The fallback compares the whole name; sharing the first letters is not enough.
    bytes_of_another.members[1].name = "\u00dcbersicht.pdf";
    EXPECT_EQ(refused(bytes_of_another), "content.file names \"\u00dcberblick.pdf\", which the "
                                         "archive does not contain (SPEC 2.1)");
}

TEST(ContentMember, NamesWhyItCannotBeDecoded) {
    struct Case {
        const char* what;
        std::function<void(Archive&)> change;
        std::uint64_t size;
        std::string problem;
    };
    // The open succeeds in all these cases and the problem is asked for afterwards. Encryption is
    // named before the method when both apply. With version 1.2 the content is not looked up: its
    // Tabulet names a file that is not there, and the size is 0.
    const Case cases[] = {
        {"encrypted", [](Archive& a) { a.members[1].encrypted = true; }, PDF.size(),
         "the member is encrypted (SPEC 2.5)"},
        {"method 12", [](Archive& a) { a.members[1].method = 12; }, PDF.size(),
         "compression method 12 is not compiled into this build (SPEC 2.5)"},
        {"encrypted and method 12",
         [](Archive& a) {
             a.members[1].method = 12;
             a.members[1].encrypted = true;
         },
         PDF.size(), "the member is encrypted (SPEC 2.5)"},
        {"version 1.2",
         [](Archive& a) { a.members[0].data = tabulet_text("not-there.pdf", "", "1.2"); }, 0,
         "quirebox_version \"1.2\" is not one this build implements (SPEC 3)"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Archive a = basic();
        c.change(a);
        auto opened = qbox::open_container(dir.write("x.qbox", a.bytes()));
        ASSERT_TRUE(opened.has_value()) << c.what << ": " << opened.error().text();
        EXPECT_EQ(qbox::content_size(*opened), c.size) << c.what;
        auto problem = qbox::content_problem(*opened);
        ASSERT_TRUE(problem.has_value()) << c.what;
        EXPECT_EQ(problem->text(), c.problem) << c.what;
    }
}

TEST(ContentMember, NameIsShownWithInvisibleControlsMadeVisible) {
    TempDir dir;
    // U+202E turns the following text from right to left, so the name would appear as
    // "invoiceexe.pdf" though it ends in ".exe".
    const std::string name = "invoice\u202Efdp.exe";
    auto opened =
        qbox::open_container(dir.write("x.qbox", container(tabulet_text(name), name, PDF).bytes()));
    ASSERT_TRUE(opened.has_value());
    // `content_file` keeps the name as recorded; the escaping is applied for display.
    EXPECT_EQ(qbox::display_member_name(opened->content_file), "invoice\\u{202E}fdp.exe");
}

TEST(DisplayMemberName, DoublesBackslashesAndEscapesFormatCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain.pdf", "plain.pdf"},
        {"a\\b", "a\\\\b"},
        {"\u061C\u200E\u200F\u202A\u202E\u2066\u2069",
         "\\u{061C}\\u{200E}\\u{200F}\\u{202A}\\u{202E}\\u{2066}\\u{2069}"},
        {"\u2065\u2070\u202F\u200D", "\u2065\u2070\u202F\\u{200D}"}, // every format character
        {"\u00AD\uFEFF", "\\u{00AD}\\u{FEFF}"},
        {"caf\u00e9 \u00fc", "caf\u00e9 \u00fc"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(qbox::display_member_name(in), out);
    }
}

TEST(MemberKind, FollowsTheUnixModeOrTheHostSystem) {
    using T = qbox::MemberKind::Type;
    struct Case {
        std::uint32_t attributes;
        std::uint8_t host;
        qbox::MemberKind kind;
    };
    // The Unix mode is in the upper 16 bits and its type in the top four of those. A type that is
    // set decides whatever the host, as the directory on MS-DOS shows; without one the MS-DOS
    // directory bit counts, but only for host 0, so hosts 3 and 10 give a regular file.
    const Case cases[] = {
        {0, HOST_MSDOS, {T::RegularFile}},
        {UNIX_REGULAR, HOST_UNIX, {T::RegularFile}},
        {unix_mode(0644), HOST_UNIX, {T::RegularFile}},
        {UNIX_DIRECTORY, HOST_MSDOS, {T::Directory}},
        {UNIX_SYMLINK, HOST_UNIX, {T::SymbolicLink}},
        {unix_mode(0020644), HOST_UNIX, {T::OtherType, 2}},
        {MSDOS_DIRECTORY, HOST_MSDOS, {T::Directory}},
        {MSDOS_DIRECTORY, HOST_UNIX, {T::RegularFile}},
        {MSDOS_DIRECTORY, 10, {T::RegularFile}},
        {0x20, HOST_MSDOS, {T::RegularFile}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qbox::MemberKind::from(c.attributes, c.host), c.kind) << std::hex << c.attributes;
    }
    // 12 is 14 in octal, the base in which file modes are usually written.
    EXPECT_EQ((qbox::MemberKind{T::OtherType, 12}).text(), "an entry of type 0o14");
}

TEST(ContainerErrorText, QuotesNamesWithEscapes) {
    qbox::ContainerError error{qbox::ContainerError::ContentMissing{"a\"b\\c\td\r\n\x01\u200B"}};
    EXPECT_EQ(error.text(), "content.file names \"a\\\"b\\\\c\\td\\r\\n\\u{1}\\u{200B}\", which "
                            "the archive does not contain (SPEC 2.1)");
    // Spaces other than U+0020 would pass for it; they are shown by their code.
    qbox::ContainerError spaces{qbox::ContainerError::ContentMissing{"a\u00A0b\u2003c d"}};
    EXPECT_EQ(spaces.text(), "content.file names \"a\\u{A0}b\\u{2003}c d\", which the archive does "
                             "not contain (SPEC 2.1)");
}

// ---- extraction ----

class Extract : public testing::Test {
  protected:
    // The container is kept apart from the output directory, so `out.names()` lists just what an
    // extraction left there.
    TempDir source;
    TempDir out;

    // Uses one file name, so a second call in a test replaces the container of the first.
    std::filesystem::path write(const Archive& a) { return source.write("x.qbox", a.bytes()); }
};

TEST_F(Extract, WritesStoredAndDeflatedContentAndAnEmptyFile) {
    // 200000 equal bytes deflate to very little but decode to far more, so the output is much
    // longer than the input read for it.
    const std::string big(200000, 'q');
    for (auto [content, method] :
         {std::pair{PDF, STORED}, std::pair{big, DEFLATED}, std::pair{std::string(), STORED}}) {
        auto path = write(container(tabulet_text("report.pdf"), "report.pdf", content,
                                    {.content_method = method}));
        auto written = qbox::extract_content_file(path, out.path());
        ASSERT_TRUE(written.has_value()) << written.error().text();
        EXPECT_EQ(*written, out.path() / "report.pdf");
        EXPECT_EQ(slurp(*written), content);
        // The whole listing is compared, so a temporary file left beside the result would fail the
        // test. For the empty content it also proves that the file was made.
        EXPECT_EQ(out.names(), std::vector<std::string>{"report.pdf"});
    }
}

TEST_F(Extract, ReplacesAnEarlierFileOfTheSameName) {
    auto path = write(basic());
    ASSERT_TRUE(qbox::extract_content_file(path, out.path()).has_value());
    // Changes the extracted file, so the second extraction has to replace it and cannot pass by
    // leaving it alone.
    write_file(out.path() / "report.pdf", "changed by the user");
    ASSERT_TRUE(qbox::extract_content_file(path, out.path()).has_value());
    EXPECT_EQ(slurp(out.path() / "report.pdf"), PDF);
}

TEST_F(Extract, ReportsItsProgressAndOnceStoppedLeavesTheEarlierFileAlone) {
    const std::string big(200000, 'q');
    auto path = write(
        container(tabulet_text("report.pdf"), "report.pdf", big, {.content_method = DEFLATED}));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    // The callback gets the bytes done and the full size; returning true lets the extraction go
    // on.
    auto written = qbox::extract_content_file(path, out.path(), [&](auto done, auto size) {
        seen.emplace_back(done, size);
        return true;
    });
    ASSERT_TRUE(written.has_value()) << written.error().text();
    // Besides the calls at the start and the end there has to be one in between. The stop on the
    // third call below depends on it.
    ASSERT_GE(seen.size(), 3u);
    using Seen = std::pair<std::uint64_t, std::uint64_t>;
    // The first report comes before a byte is written, which lets a caller stop while nothing has
    // been done.
    EXPECT_EQ(seen.front(), Seen(0, big.size()));
    EXPECT_EQ(seen.back(), Seen(big.size(), big.size()));
    for (std::size_t i = 1; i < seen.size(); ++i) {
        // Strictly rising, so no report is repeated, not even at the end.
        EXPECT_GT(seen[i].first, seen[i - 1].first);
    }

    // Stopped before the first byte and part way: an error, the earlier file as it was, and no
    // temporary file beside it.
    for (std::size_t stop_after : {0u, 2u}) {
        write_file(out.path() / "report.pdf", "the earlier file");
        std::size_t calls = 0;
        auto stopped = qbox::extract_content_file(path, out.path(),
                                                  [&](auto, auto) { return calls++ < stop_after; });
        ASSERT_FALSE(stopped.has_value()) << stop_after;
        EXPECT_EQ(calls, stop_after + 1);
        const auto* io = std::get_if<qbox::ContainerError::Io>(&stopped.error().kind);
        ASSERT_NE(io, nullptr) << stopped.error().text();
        EXPECT_EQ(io->code, std::errc::operation_canceled);
        // The earlier content is intact, so new data cannot have been written straight into the
        // target.
        EXPECT_EQ(slurp(out.path() / "report.pdf"), "the earlier file");
        EXPECT_EQ(out.names(), std::vector<std::string>{"report.pdf"});
    }
}

TEST_F(Extract, GivesTheFileTheModeTheCreationMaskAllows) {
    auto path = write(basic());
    // New files start from 0666: without the bits of 022 that is 0644, without those of 077 it is
    // 0600.
    for (auto [mask, mode] : {std::pair{022, 0644}, std::pair{077, 0600}}) {
        // The mask belongs to the whole process, so it is put back right after the extraction,
        // before an assertion can leave the test.
        const mode_t previous = ::umask(mask);
        auto written = qbox::extract_content_file(path, out.path());
        ::umask(previous);
        ASSERT_TRUE(written.has_value()) << written.error().text();
        struct stat st {};
        ASSERT_EQ(::stat(written->c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(mode));
    }
}

TEST_F(Extract, LeavesNothingBehindWhenTheDataIsBad) {
    struct Case {
        const char* what;
        std::function<void(Member&)> damage;
        std::string text;
    };
    const Case cases[] = {
        {"wrong CRC", [](Member& m) { m.crc32 = 5; }, "i/o error: Invalid checksum"},
        {"truncated deflate",
         [](Member& m) {
             // The damage function sees the content member of a fresh `basic()` archive and may
             // replace its data as well.
             m.method = DEFLATED;
             m.data = std::string(30000, 'x');
             m.drop_compressed_tail = 4;
         },
         "i/o error: incomplete deflate stream"},
        {"data past its declared size",
         [](Member& m) {
             // A Tabulet is read past its declared size up to a limit, but for the content the
             // declared size is binding: 2^20 bytes declared as 100 are an error.
             m.method = DEFLATED;
             m.data = std::string(1 << 20, 'x');
             m.declared_size = 100;
         },
         "i/o error: member data runs past its declared size"},
        {"method 12", [](Member& m) { m.method = 12; },
         "compression method 12 is not compiled into this build (SPEC 2.5)"},
        {"encrypted", [](Member& m) { m.encrypted = true; }, "the member is encrypted (SPEC 2.5)"},
    };
    for (const Case& c : cases) {
        Archive a = basic();
        c.damage(a.members[1]);
        auto written = qbox::extract_content_file(write(a), out.path());
        ASSERT_FALSE(written.has_value()) << c.what;
        EXPECT_EQ(written.error().text(), c.text) << c.what;
        // `out` starts empty and is shared by the cases, so a file left by one would also fail
        // those after it.
        EXPECT_TRUE(out.names().empty()) << c.what;
    }
}

TEST_F(Extract, WritesTheWholeCheckedContentOrNothingWhateverSizeIsDeclared) {
    // A ZIP64 size of 2^64 - 1 leaves no room for "one byte past the declared size".
    const std::string content = "hello, world!";
    struct Case {
        std::uint16_t method;
        std::optional<std::uint32_t> crc; // the stored checksum; the real one when absent
        std::optional<std::uint64_t> declared;
        bool writes;
    };
    // A declared size larger than the data is not an error: the file is written when the checksum
    // fits. The stored checksum of 0 shows that the check still runs when the size is at its
    // extreme.
    const Case cases[] = {
        {DEFLATED, std::nullopt, UINT64_MAX, true},
        {STORED, std::nullopt, UINT64_MAX, true},
        {STORED, 0, UINT64_MAX, false},
        {DEFLATED, 0, UINT64_MAX, false},
        {STORED, std::nullopt, UINT64_MAX - 1, true},
        {DEFLATED, std::nullopt, 0xFFFFFFFFull, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + " declaring " + std::to_string(*c.declared));
        Archive a = container(tabulet_text("report.pdf"), "report.pdf", content,
                              {.content_method = c.method});
        // Puts the size into a 64-bit field; in the plain header it would be cut to 32 bits.
        a.members[1].zip64 = true;
        a.members[1].declared_size = c.declared;
        // An absent value leaves the builder to compute the real checksum.
        a.members[1].crc32 = c.crc;
        auto path = write(a);
        auto opened = qbox::open_container(path);
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
        EXPECT_EQ(qbox::content_size(*opened), *c.declared);
        auto written = qbox::extract_content_file(path, out.path());
        if (c.writes) {
            ASSERT_TRUE(written.has_value()) << written.error().text();
            EXPECT_EQ(slurp(*written), content);
            EXPECT_EQ(out.names(), std::vector<std::string>{"report.pdf"});
        } else {
            ASSERT_FALSE(written.has_value());
            EXPECT_EQ(written.error().text(), "i/o error: Invalid checksum");
            EXPECT_TRUE(out.names().empty());
        }
        // Clears the directory for the next case. Removing a file that is not there returns false
        // and does not throw, so this also works after a refusal.
        std::filesystem::remove(out.path() / "report.pdf");
    }
}

TEST_F(Extract, RefusesAnUnsupportedVersion) {
    Archive a = basic();
    // Such a container opens, as the test of content problems shows; the extraction is where it is
    // refused.
    a.members[0].data = tabulet_text("report.pdf", "", "1.2");
    auto written = qbox::extract_content_file(write(a), out.path());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().text(),
              "quirebox_version \"1.2\" is not one this build implements (SPEC 3)");
    EXPECT_TRUE(out.names().empty());
}

TEST_F(Extract, ProbesTheModeUnderAShortNameThatLeavesOtherFilesAlone) {
    // The probe once took the target's name with ".mode" appended, which a file of that name
    // blocked and a name of 251 bytes or more made too long.
    write_file(out.path() / "report.pdf.mode", "mine");
    auto written = qbox::extract_content_file(write(basic()), out.path());
    ASSERT_TRUE(written.has_value()) << written.error().text();
    // Both files are listed and the second keeps its content, so the probe neither took that name
    // nor removed the file.
    EXPECT_EQ(out.names(), (std::vector<std::string>{"report.pdf", "report.pdf.mode"}));
    EXPECT_EQ(slurp(out.path() / "report.pdf.mode"), "mine");

    // At 251 bytes the name and ".mode" make 256, one more than the 255 that common Linux file
    // systems allow. At 255 there is no room to append a single byte, so temporary names cannot be
    // built from the target's.
    for (std::size_t length : {251u, 255u}) {
        TempDir folder;
        const std::string name = std::string(length - 4, 'n') + ".pdf";
        auto path = source.write("long.qbox", container(tabulet_text(name), name, PDF).bytes());
        auto long_name = qbox::extract_content_file(path, folder.path());
        ASSERT_TRUE(long_name.has_value()) << length << ": " << long_name.error().text();
        EXPECT_EQ(slurp(*long_name), PDF);
        EXPECT_EQ(folder.names(), std::vector<std::string>{name});
    }
}

TEST_F(Extract, ReportsATargetThatIsADirectoryAsExisting) {
    // The directory has something inside, so it could not be replaced or removed as an empty one
    // might be.
    std::filesystem::create_directories(out.path() / "report.pdf" / "inside");
    auto written = qbox::extract_content_file(write(basic()), out.path());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().text(),
              "i/o error: " + (out.path() / "report.pdf").string() + " exists");
    // The directory is still there and no temporary file stands beside it.
    EXPECT_EQ(out.names(), std::vector<std::string>{"report.pdf"});
}

TEST_F(Extract, NamesTheDirectoryItCannotWriteInto) {
    const auto missing = out.path() / "missing";
    auto written = qbox::extract_content_file(write(basic()), missing);
    ASSERT_FALSE(written.has_value());
    // The output directory is not created; the text names it together with the system's reason.
    EXPECT_EQ(written.error().text(),
              "i/o error: cannot write into " + missing.string() + ": No such file or directory");
}

TEST_F(Extract, LeavesNothingBehindWhenTheDiskFillsUp) {
    // A file size limit makes writes fail part way, as a full disk would.
    auto path = write(container(tabulet_text("report.pdf"), "report.pdf", std::string(100000, 'd'),
                                {.content_method = DEFLATED}));
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with "File too large" instead, so this has to come before the limit
    // is lowered.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Lowers the soft limit alone, so it can be raised again afterwards. 20000 is well under the
    // 100000 bytes of content, and the container itself is already written by now.
    small.rlim_cur = 20000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto written = qbox::extract_content_file(path, out.path());
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // Limit and handler are restored before the first assertion on the result, since a failing
    // ASSERT leaves the test at once and later tests write larger files.
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().text(), "i/o error: File too large");
    // The part written up to the limit is gone as well.
    EXPECT_TRUE(out.names().empty());
}

} // namespace

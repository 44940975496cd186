// Opening a container: the structure checks, the ZIP reader, the Tabulet within its limit, the
// two keys and the content member; the detail pane's reduction of it; and extracting the
// content member through a temporary file beside the target.
#include "qbox/container.hpp"

#include "tomldoc/utf8.hpp"

#include "central_detail.hpp"
#include "source.hpp"
#include "zip_detail.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace qbox {

namespace {

// Joins several lambdas into one visitor by inheriting their call operators. The visits below name
// each alternative in its own lambda, so an alternative added to a variant without a matching
// lambda stops the build.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// `width` is a minimum, padded with zeros: 0x1F with upper case and width 4 gives "001F". The
// value has at most 8 digits and callers ask for at most 4, so the buffer has room to spare.
std::string hex(std::uint32_t value, bool upper, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, upper ? "%0*X" : "%0*x", width, value);
    return buffer;
}

// Characters that the quoted form writes as escapes besides the named ones: controls, line and
// paragraph separators, and the invisible format characters (direction marks and the like).
bool is_unprintable(char32_t c) {
    // The last test catches the code points ending in FFFE or FFFF in every plane, such as
    // U+1FFFF. U+FFFD does not match it, so the replacement character that `decode_lossy` returns
    // is printed as itself.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x061C || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000 || (c & 0xFFFE) == 0xFFFE;
}

// Decodes the UTF-8 scalar at `at`; a byte that starts no valid sequence is returned as U+FFFD
// and skipped alone.
char32_t decode_lossy(std::string_view text, std::size_t& at) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Requires `at` to be inside `text`. Leads 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1
    // could only start overlong forms, and 0xF5 upwards would go past U+10FFFF; all of them get
    // length 0, meaning invalid.
    const unsigned lead = b(at);
    std::size_t length = lead < 0x80   ? 1
                         : lead < 0xC2 ? 0
                         : lead < 0xE0 ? 2
                         : lead < 0xF0 ? 3
                         : lead < 0xF5 ? 4
                                       : 0;
    if (length == 1) {
        ++at;
        return lead;
    }
    // The length test comes before `substr`, so a sequence cut off by the end of the text counts
    // as invalid. Moving on by a single byte keeps what follows a bad lead: E2 41 gives U+FFFD and
    // then "A".
    if (length == 0 || text.size() - at < length || !is_utf8(text.substr(at, length))) {
        ++at;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For C3 A9 the value starts as 3, and the loop makes it 0xC0 | 0x29, which is U+00E9.
    char32_t value = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        value = (value << 6) | (b(at + i) & 0x3F);
    }
    at += length;
    return value;
}

// The quoted form: between double quotes, with backslash escapes.
std::string quote_text(std::string_view text) {
    // Works on decoded characters and not on bytes, so names with invalid UTF-8 still give valid
    // text in messages. The backslash is escaped too, which keeps a literal "\n" in a name
    // distinct from a line feed.
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = decode_lossy(text, at);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            if (is_unprintable(c)) {
                out += "\\u{" + hex(c, false, 1) + "}";
            } else {
                tomldoc::append_utf8(out, c);
            }
        }
    }
    return out + "\"";
}

// Paths in texts: their bytes as UTF-8, invalid sequences replaced.
std::string display_path(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        tomldoc::append_utf8(out, decode_lossy(bytes, at));
    }
    return out;
}

ContainerError not_zip(std::string message) {
    return ContainerError{ContainerError::NotZip{std::move(message)}};
}

ContainerError cannot_read(ReadProblem problem) {
    return ContainerError{ContainerError::CannotRead{std::move(problem)}};
}

// Sorts the ZIP reader's errors into the container's kinds: a broken archive becomes `NotZip`,
// while one that is sound but beyond this reader becomes `CannotRead`. Both the full open and the
// scan go through here, so they report the same failure in the same words.
ContainerError from_zip(const ZipError& error) {
    switch (error.kind) {
    case ZipError::Kind::Io:
        return ContainerError::io(error.io);
    case ZipError::Kind::InvalidArchive:
        return not_zip(error.message);
    case ZipError::Kind::UnsupportedArchive:
        // The ZIP reader has no separate kind for encryption, so the exact message text selects
        // it. If that wording changes in one place only, encrypted members are reported as an
        // unsupported feature instead.
        if (error.message == "Password required to decrypt file") {
            return cannot_read({ReadProblem::Encrypted{}});
        }
        return cannot_read({ReadProblem::UnsupportedFeature{error.message}});
    case ZipError::Kind::FileNotFound:
        return not_zip("a member named in the central directory is not there");
    case ZipError::Kind::UnsupportedMethod:
        return cannot_read({ReadProblem::CompressionMethod{error.method}});
    }
    // Reached only if `kind` holds a value outside the enumeration; the switch covers all its
    // names.
    return not_zip(error.message);
}

ContainerError from_central(const CentralError& error) {
    if (error.is_io()) {
        return ContainerError::io(error.io);
    }
    return not_zip(error.message);
}

// Room the inflater gets beyond a member's declared size: its fast loop runs only while 258
// bytes of output are free, so with this much to spare it decodes all of a member that keeps
// to its size.
constexpr std::uint64_t INFLATE_SLACK = 258;

// Reads the Tabulet's data into `buffer`: at most limit + 1 bytes, one more than the limit
// telling that the data runs past it. `declared` is within the limit. The buffer may be longer
// than what is read; the count read is returned.
template <class Reader>
std::expected<std::size_t, ContainerError> read_within_limit(Reader& reader, std::uint64_t declared,
                                                             std::uint64_t limit,
                                                             std::vector<std::byte>& buffer) {
    // A limit of UINT64_MAX cannot be raised by one, so it stands as it is; `have > limit` can
    // then not become true.
    const std::uint64_t most = limit == UINT64_MAX ? limit : limit + 1;
    // The first target is the declared size, one byte more and the slack, unless `most` is closer.
    // Declared 1000 under a limit of 1048576 gives 1259; declared equal to the limit gives limit +
    // 1. The subtraction relies on `declared` not being above the limit, since unsigned values
    // would wrap.
    std::size_t end = static_cast<std::size_t>(
        most - declared > INFLATE_SLACK + 1 ? declared + 1 + INFLATE_SLACK : most);
    if (buffer.size() < end) {
        buffer.resize(end);
    }
    std::size_t have = 0;
    for (;;) {
        // Growing before the read keeps the span handed to the reader from being empty. An empty
        // span would give a count of 0, which this loop takes for the end of the data.
        if (have == end) {
            if (have >= most) {
                break;
            }
            // Doubles the room, with 4096 as the smallest step and `most` as the ceiling: a member
            // that fills its first 1259 bytes goes on to 4096, then 8192. Memory therefore follows
            // the data really decoded, not what the archive claims.
            end = static_cast<std::size_t>(
                std::min<std::uint64_t>(most, std::max<std::uint64_t>(2 * have, 4096)));
            if (buffer.size() < end) {
                buffer.resize(end);
            }
        }
        auto got = reader.read(std::span(buffer).subspan(have, end - have));
        if (!got) {
            return std::unexpected(ContainerError::io(got.error()));
        }
        // Reading on until 0 matters even when the declared size has been reached, because a
        // member's CRC-32 is checked at its end.
        if (*got == 0) {
            break;
        }
        have += *got;
    }
    // Reached when the data ran past the limit although the declared size was within it. Both
    // numbers go into the problem, and its text uses them to tell this case from a size declared
    // too large.
    if (have > limit) {
        return std::unexpected(cannot_read({ReadProblem::TooLarge{limit, declared}}));
    }
    return have;
}

// The parser checks the whole text for UTF-8 before it reads any of it, and keeps a copy of the
// text for the document.
std::expected<tomldoc::Document, ContainerError> parse_tabulet(std::span<const std::byte> bytes) {
    auto document =
        tomldoc::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!document) {
        // The parser reports both kinds of failure as an error with a message, so its published
        // constant is compared to tell bad encoding from bad TOML.
        if (document.error().message == tomldoc::NOT_UTF8_MESSAGE) {
            return std::unexpected(ContainerError{ContainerError::TabuletNotUtf8{}});
        }
        return std::unexpected(
            ContainerError{ContainerError::TabuletNotToml{document.error().text()}});
    }
    return std::move(*document);
}

// What a full open keeps: the archive checked and opened, the member list built and the
// Tabulet read and parsed.
struct Opened {
    // `members[i]` describes the archive's member `i`, so a position found in `members` can be
    // passed to `open_member`. `entries` holds the names as the structure checks read them, with
    // the flag that says how to decode them.
    ZipArchive archive;
    std::vector<CentralEntry> entries;
    std::vector<MemberInfo> members;
    tomldoc::Document tabulet;
};

// The order of the steps decides which error a container with several faults reports: structure
// first, then the ZIP reader's rules, then every member's local header, and only then the Tabulet.
// `scan_tabulet` repeats this order by hand, so a change here needs the same change there.
std::expected<Opened, ContainerError> open_common(File file, std::uint64_t limit) {
    auto loaded = ArchiveSource::load(std::move(file));
    if (!loaded) {
        return std::unexpected(ContainerError::io(loaded.error()));
    }
    // Shared so that the structure checks and the ZIP reader use one source and its end window is
    // read once. The checks run first, since the pointer is moved into the archive afterwards.
    auto source = std::make_shared<ArchiveSource>(std::move(*loaded));
    auto entries = read_central_directory(*source);
    if (!entries) {
        return std::unexpected(from_central(entries.error()));
    }
    auto archive = ZipArchive::open(std::move(source));
    if (!archive) {
        return std::unexpected(from_zip(archive.error()));
    }
    std::vector<MemberInfo> members;
    members.reserve(archive->size());
    for (std::size_t i = 0; i < archive->size(); ++i) {
        // Asking for the member also checks its local header, so a damaged header anywhere in the
        // archive fails the open, even for a member that is not used.
        auto member = archive->member(i);
        if (!member) {
            return std::unexpected(from_zip(member.error()));
        }
        const ZipMember& m = **member;
        MemberInfo info;
        info.raw_name = m.raw_name;
        info.kind = MemberKind::from(m.external_attributes, m.host_system());
        info.size = m.size;
        // Recorded and not refused: a container whose content uses another method can still be
        // opened and described, and the method becomes an error when the member is opened for
        // decoding.
        if (m.method != 0 && m.method != 8) {
            info.unsupported_method = m.method;
        }
        info.encrypted = m.encrypted();
        members.push_back(std::move(info));
    }

    // The Tabulet member: named exactly once.
    const auto named = [](std::string_view name) {
        return [name](const CentralEntry& e) { return entry_name_is(e, name); };
    };
    auto first = std::find_if(entries->begin(), entries->end(), named(TABULET_NAME));
    if (first == entries->end()) {
        return std::unexpected(ContainerError{ContainerError::NoTabulet{}});
    }
    // Counts the matches after the first, so two more give a reported total of 3. Taking the first
    // silently would let two readers disagree about which Tabulet counts.
    if (auto later = std::count_if(first + 1, entries->end(), named(TABULET_NAME)); later > 0) {
        return std::unexpected(
            ContainerError{ContainerError::TabuletRepeated{1 + static_cast<std::size_t>(later)}});
    }
    // Goes from the structure checks' entry to the ZIP reader's member by the stored bytes of the
    // name, not by its decoded form.
    auto index = std::find_if(members.begin(), members.end(),
                              [&](const MemberInfo& m) { return m.raw_name == first->raw_name; });
    if (index == members.end()) {
        return std::unexpected(ContainerError{ContainerError::NoTabulet{}});
    }
    const std::uint64_t declared = index->size;
    // Must come before `read_within_limit`, which relies on a declared size within the limit, and
    // it refuses the member without decoding any of it.
    if (declared > limit) {
        return std::unexpected(cannot_read({ReadProblem::TooLarge{limit, declared}}));
    }
    auto reader = archive->open_member(static_cast<std::size_t>(index - members.begin()));
    if (!reader) {
        return std::unexpected(from_zip(reader.error()));
    }
    std::vector<std::byte> text;
    auto have = read_within_limit(*reader, declared, limit, text);
    if (!have) {
        return std::unexpected(std::move(have.error()));
    }
    auto document = parse_tabulet(std::span(text).first(*have));
    if (!document) {
        return std::unexpected(std::move(document.error()));
    }
    return Opened{std::move(*archive), std::move(*entries), std::move(members),
                  std::move(*document)};
}

// An entry's name matches the Tabulet's exactly when it holds the Tabulet's bytes, whatever its
// flag says, since code page 437 and UTF-8 agree on ASCII. So the scan compares bytes, and the
// first member with the first match's bytes is that match itself: it needs no list of names.
constexpr bool is_ascii(std::string_view text) {
    // The cast matters where `char` is signed: bytes from 0x80 up would be negative there and
    // would pass the comparison.
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
// Holds the build to the assumption behind comparing bytes in the scan. With a name outside ASCII,
// an entry without the UTF-8 flag could match under different bytes and the scan would miss it.
static_assert(is_ascii(TABULET_NAME));

// What the scan keeps on its thread from one call to the next: room to read into, never
// anything read.
struct ScanBuffers {
    std::vector<std::byte> window;
    std::vector<std::uint64_t> header_offsets;
    std::vector<std::byte> text;
};
// One set for each thread, so scans on different threads need no lock. The parsed document keeps
// its own copy of the text, so the next scan may overwrite these buffers while earlier documents
// are still in use.
thread_local ScanBuffers scan_buffers;

// The scan's reading of a Tabulet, which gives what a full open's shared steps give but needs no
// member list: the central directory is walked once, for the structure rules and for what the
// ZIP reader takes from each header. Where the structure rules pass, the reader would read the
// very same bytes, so only its own rules can still fail; they are applied after the walk, in
// the order the reader applies them, and then every member's local header is checked.
std::expected<tomldoc::Document, ContainerError> scan_tabulet(File file, std::uint64_t limit) {
    ScanBuffers& buffers = scan_buffers;
    auto source = ArchiveSource::load(std::move(file), &buffers.window);
    if (!source) {
        return std::unexpected(ContainerError::io(source.error()));
    }
    auto end = check_end_record(*source);
    if (!end) {
        return std::unexpected(from_central(end.error()));
    }
    std::vector<std::uint64_t>& header_offsets = buffers.header_offsets;
    // Drops the offsets of the previous scan but keeps the capacity, so repeated scans need not
    // allocate again for archives of similar size.
    header_offsets.clear();
    bool zip64_field_short = false;
    std::optional<std::size_t> tabulet;
    std::size_t later_tabulets = 0;
    ZipMember tabulet_member;
    auto walked = walk_central_directory(
        *source, *end, [&](const CentralHeader& header) -> std::expected<void, CentralError> {
            ZipMember member;
            if (!read_member_fields(header.fixed, header.extra, member)) {
                // Only remembered here, because a later header may still break a structure rule,
                // and that error and the directory bounds take precedence over this one.
                zip64_field_short = true;
            }
            if (header.name == TABULET_NAME) {
                if (tabulet) {
                    ++later_tabulets;
                } else {
                    // The header's own offset is pushed after this, so the current size is the
                    // index of the current member. The first header is index 0.
                    tabulet = header_offsets.size();
                    tabulet_member = member;
                }
            }
            header_offsets.push_back(member.header_offset);
            return {};
        });
    if (!walked) {
        return std::unexpected(from_central(walked.error()));
    }
    if (auto bounds = check_directory_bounds(*source, *end); !bounds) {
        return std::unexpected(from_zip(bounds.error()));
    }
    if (zip64_field_short) {
        return std::unexpected(from_zip(zip64_field_too_short()));
    }
    std::uint64_t tabulet_data = 0;
    // Checks every member, including those after the Tabulet and in archives without one, so a bad
    // local header is reported ahead of a missing or repeated Tabulet, as in the full open.
    for (std::size_t i = 0; i < header_offsets.size(); ++i) {
        auto data = locate_member_data(*source, header_offsets[i]);
        if (!data) {
            return std::unexpected(from_zip(data.error()));
        }
        // Comparing with an empty optional is false, so without a Tabulet `tabulet_data` stays 0
        // and the return below comes before any use of it.
        if (i == tabulet) {
            tabulet_data = *data;
        }
    }

    if (!tabulet) {
        return std::unexpected(ContainerError{ContainerError::NoTabulet{}});
    }
    if (later_tabulets > 0) {
        return std::unexpected(ContainerError{ContainerError::TabuletRepeated{1 + later_tabulets}});
    }
    const std::uint64_t declared = tabulet_member.size;
    if (declared > limit) {
        return std::unexpected(cannot_read({ReadProblem::TooLarge{limit, declared}}));
    }
    // Comes after the limit check, so a Tabulet that is both too large and encrypted is reported
    // as too large, the same as in `open_common`.
    if (auto decodable = check_decodable(tabulet_member); !decodable) {
        return std::unexpected(from_zip(decodable.error()));
    }
    auto decoder = MemberDecoder::make(*source, tabulet_member, tabulet_data, false);
    auto have = read_within_limit(decoder, declared, limit, buffers.text);
    if (!have) {
        return std::unexpected(std::move(have.error()));
    }
    // The buffer may be longer than this text and still hold bytes of an earlier one, so only the
    // first `*have` bytes go to the parser.
    return parse_tabulet(std::span(buffers.text).first(*have));
}

// Returns the first rule broken, so "a/b:c" is reported for its slash. Bytes from 0x80 up pass,
// which leaves names beyond ASCII allowed. Extraction joins the name to a directory, and these
// rules keep the result directly inside it.
std::optional<ContentNameProblem> content_name_problem(std::string_view name) {
    using P = ContentNameProblem;
    if (name.empty()) {
        return P{P::Empty{}};
    }
    if (name == "." || name == "..") {
        return P{P::DotName{}};
    }
    if (name.find('/') != std::string_view::npos) {
        return P{P::PathSeparator{'/'}};
    }
    if (name.find('\\') != std::string_view::npos) {
        return P{P::PathSeparator{'\\'}};
    }
    if (name.find(':') != std::string_view::npos) {
        return P{P::Colon{}};
    }
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            return P{P::ControlCharacter{c}};
        }
    }
    if (name == TABULET_NAME) {
        return P{P::TabuletName{}};
    }
    return std::nullopt;
}

// Takes the opened parts by value and moves them into the container, then fills in version,
// content name and content index in turn. The result has either a content index or an unsupported
// version; any other outcome is an error.
std::expected<Container, ContainerError> open_with_keys(Opened opened) {
    Container container{std::move(opened.archive),
                        std::move(opened.entries),
                        std::move(opened.members),
                        std::move(opened.tabulet),
                        {},
                        {},
                        {}};
    const tomldoc::Item* version = tomldoc::find(container.tabulet.root, VERSION_KEY);
    if (version == nullptr) {
        return std::unexpected(
            ContainerError{ContainerError::MissingKey{std::string(VERSION_KEY)}});
    }
    const std::string* version_text = tomldoc::as_string(*version);
    if (version_text == nullptr) {
        return std::unexpected(
            ContainerError{ContainerError::NotAString{std::string(VERSION_KEY)}});
    }
    const tomldoc::Item* content = tomldoc::find(container.tabulet.root, "content");
    // A missing `content` and a `content` without `file` give the same missing key error.
    const tomldoc::Item* file = content ? tomldoc::find(*content, "file") : nullptr;
    if (file == nullptr) {
        return std::unexpected(
            ContainerError{ContainerError::MissingKey{std::string(CONTENT_KEY)}});
    }
    const std::string* file_text = tomldoc::as_string(*file);
    if (file_text == nullptr) {
        return std::unexpected(
            ContainerError{ContainerError::NotAString{std::string(CONTENT_KEY)}});
    }
    container.version = *version_text;
    container.content_file = *file_text;
    // An unknown version may give the other keys another meaning, so the name is not checked or
    // looked up. The container is still returned, with `content_index` empty, so that a caller can
    // show its Tabulet; callers must test the index before using it.
    if (container.version != SUPPORTED_VERSION) {
        return container;
    }

    const std::string& name = container.content_file;
    if (auto problem = content_name_problem(name)) {
        return std::unexpected(ContainerError{ContainerError::BadContentName{*problem}});
    }
    // Decodes each entry's name by its flag, unlike a comparison of raw bytes. Two members stored
    // with different bytes can both match one name, and the count below then reports them as
    // repeated.
    const auto named = [&](const CentralEntry& e) { return entry_name_is(e, name); };
    auto first = std::find_if(container.entries.begin(), container.entries.end(), named);
    if (first == container.entries.end()) {
        return std::unexpected(ContainerError{ContainerError::ContentMissing{name}});
    }
    if (auto later = std::count_if(first + 1, container.entries.end(), named); later > 0) {
        return std::unexpected(ContainerError{
            ContainerError::ContentRepeated{name, 1 + static_cast<std::size_t>(later)}});
    }
    auto member = std::find_if(container.members.begin(), container.members.end(),
                               [&](const MemberInfo& m) { return m.raw_name == first->raw_name; });
    if (member == container.members.end()) {
        return std::unexpected(ContainerError{ContainerError::ContentMissing{name}});
    }
    // A directory or symbolic link stored under the content name is refused here, so extraction
    // does not write a link's target text out as if it were the content.
    if (member->kind.type != MemberKind::Type::RegularFile) {
        return std::unexpected(
            ContainerError{ContainerError::ContentNotRegular{name, member->kind}});
    }
    container.content_index = static_cast<std::size_t>(member - container.members.begin());
    return container;
}

} // namespace

MemberKind MemberKind::from(std::uint32_t external_attributes, std::uint8_t host_system) {
    // No attributes at all says nothing about a type, so the member counts as a regular file
    // whatever its host.
    if (external_attributes == 0) {
        return {Type::RegularFile, 0};
    }
    if (external_attributes >= 0x10000) {
        // The upper 16 bits hold a Unix mode, whose top four bits are the file type. 0x81A40000
        // gives mode 0x81A4 and type 8, a regular file; 0x41ED0000 gives 4, a directory;
        // 0xA1FF0000 gives 10, a symbolic link. Type 0 is a mode with permission bits alone.
        const unsigned t = ((external_attributes >> 16) & 0xF000) >> 12;
        switch (t) {
        case 0:
        case 8:
            return {Type::RegularFile, 0};
        case 4:
            return {Type::Directory, 0};
        case 10:
            return {Type::SymbolicLink, 0};
        default:
            return {Type::OtherType, t};
        }
    }
    // Reached when the upper half is zero. The bit 0x10 is the DOS directory attribute and is
    // believed only from host system 0; the same value from host 3 is a regular file.
    if (host_system == 0 && (external_attributes & 0x10) != 0) {
        return {Type::Directory, 0};
    }
    return {Type::RegularFile, 0};
}

std::string MemberKind::text() const {
    switch (type) {
    case Type::RegularFile:
        return "a regular file";
    case Type::Directory:
        return "a directory entry";
    case Type::SymbolicLink:
        return "a symbolic link entry";
    case Type::OtherType: {
        char buffer[32];
        // Octal, as Unix writes file types: a type of 12 is shown as 0o14.
        std::snprintf(buffer, sizeof buffer, "an entry of type 0o%o", other);
        return buffer;
    }
    }
    return {};
}

std::string ReadProblem::text() const {
    // `std::visit` needs the same return type from every lambda, so those with nothing to join
    // wrap their literal in `std::string`.
    return std::visit(
        Overloaded{
            [](const UnsupportedVersion& p) {
                return "quirebox_version " + quote_text(p.version) +
                       " is not one this build implements (SPEC 3)";
            },
            [](const CompressionMethod& p) {
                return "compression method " + std::to_string(p.method) +
                       " is not compiled into this build (SPEC 2.5)";
            },
            [](const Encrypted&) { return std::string("the member is encrypted (SPEC 2.5)"); },
            [](const UnsupportedFeature& p) {
                return "this build cannot read the archive: " + p.message;
            },
            [](const TooLarge& p) {
                // One problem covers two events. A declared size above the limit was refused
                // before reading; otherwise the declaration was within the limit and the data
                // itself ran past it.
                if (p.declared > p.limit) {
                    return "the tabulet member declares " + std::to_string(p.declared) +
                           " bytes, over this reader's limit of " + std::to_string(p.limit) +
                           " (SPEC 6)";
                }
                return "the tabulet member declares " + std::to_string(p.declared) +
                       " bytes and read past this reader's limit of " + std::to_string(p.limit) +
                       " (SPEC 6)";
            },
        },
        kind);
}

std::string ContentNameProblem::text() const {
    return std::visit(
        Overloaded{
            [](const Empty&) { return std::string("content.file is empty (SPEC 2.3)"); },
            [](const DotName&) { return std::string("content.file is `.` or `..` (SPEC 2.3)"); },
            [](const PathSeparator& p) {
                // The backslash is shown in its escaped form, as '\\', in line with the quoting of
                // names elsewhere.
                return std::string("content.file contains ") +
                       (p.separator == '\\' ? "'\\\\'" : "'/'") +
                       ", so it is a path rather than a filename (SPEC 2.3)";
            },
            [](const Colon&) {
                return std::string("content.file contains ':', which is read as rooting a path "
                                   "on some platforms (SPEC 2.3)");
            },
            [](const ControlCharacter& p) {
                return "content.file contains U+" + hex(p.code, true, 4) +
                       ", a control character (SPEC 2.3)";
            },
            [](const TabuletName&) {
                return "content.file is " + quote_text(TABULET_NAME) +
                       ", which names the tabulet member (SPEC 2.3)";
            },
        },
        kind);
}

ContainerError ContainerError::io(std::error_code code, std::string description) {
    return ContainerError{Io{code, std::move(description)}};
}

ContainerError ContainerError::cannot_read(ReadProblem::UnsupportedVersion problem) {
    return ContainerError{CannotRead{ReadProblem{std::move(problem)}}};
}

std::string ContainerError::text() const {
    // Quoted once here and captured by reference; the lambdas run before this function returns, so
    // the reference stays valid.
    const std::string tabulet = quote_text(TABULET_NAME);
    return std::visit(
        Overloaded{
            [](const Io& e) {
                // A description replaces the system's message entirely, so whoever supplies one
                // should include that message if it is wanted, as the extraction does when it
                // cannot create its temporary file.
                return "i/o error: " + (e.description.empty() ? e.code.message() : e.description);
            },
            [](const NotZip& e) { return "not a readable ZIP archive: " + e.message; },
            [&](const NoTabulet&) { return "no member named " + tabulet + " (SPEC 2.1)"; },
            [&](const TabuletRepeated& e) {
                return std::to_string(e.count) + " members are named " + tabulet +
                       "; a container has exactly one (SPEC 2.1)";
            },
            [&](const TabuletNotUtf8&) { return tabulet + " is not UTF-8 (SPEC 2.2)"; },
            [&](const TabuletNotToml& e) {
                return tabulet + " is not a valid TOML document (SPEC 2.2): " + e.message;
            },
            [](const MissingKey& e) { return "the tabulet has no `" + e.key + "` key (SPEC 2.2)"; },
            [](const NotAString& e) {
                return "the tabulet's `" + e.key + "` is not a string (SPEC 2.2)";
            },
            [](const BadContentName& e) { return e.problem.text(); },
            [](const ContentMissing& e) {
                return "content.file names " + quote_text(e.name) +
                       ", which the archive does not contain (SPEC 2.1)";
            },
            [](const ContentRepeated& e) {
                return std::to_string(e.count) + " members are named " + quote_text(e.name) +
                       "; a container has exactly one content file (SPEC 2.1)";
            },
            [](const ContentNotRegular& e) {
                return "the content member " + quote_text(e.name) + " is " + e.kind.text() +
                       ", rather than a regular file entry (SPEC 2.3)";
            },
            [](const CannotRead& e) { return e.problem.text(); },
        },
        kind);
}

std::expected<tomldoc::Document, ContainerError> read_tabulet(File file, std::uint64_t limit) {
    return scan_tabulet(std::move(file), limit);
}

// Uses the fixed `TABULET_LIMIT`, while `read_tabulet` lets its caller choose the limit. The two
// can therefore disagree on a Tabulet whose size lies between the two limits.
std::expected<Container, ContainerError> open_container(File file) {
    auto opened = open_common(std::move(file), TABULET_LIMIT);
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    return open_with_keys(std::move(*opened));
}

std::expected<Container, ContainerError> open_container(const std::filesystem::path& path) {
    auto file = File::open(path);
    if (!file) {
        return std::unexpected(ContainerError::io(file.error()));
    }
    return open_container(std::move(*file));
}

SelectedRow describe_container(const std::filesystem::path& folder, std::string_view row_path) {
    return describe_container(folder, std::filesystem::path(row_path), std::string(row_path));
}

SelectedRow describe_container(const std::filesystem::path& folder,
                               const std::filesystem::path& relative, std::string row_path) {
    // The detail starts as an empty success and is replaced on both ways out, by the error or by
    // the filled detail. The row thus keeps its path even when the container cannot be opened.
    SelectedRow row{folder / relative, std::move(row_path), ContainerDetail{}};
    auto container = open_container(row.path);
    if (!container) {
        row.detail = std::unexpected(std::move(container.error()));
        return row;
    }
    ContainerDetail detail;
    detail.tabulet = container->tabulet;
    detail.content_name = display_member_name(container->content_file);
    // An empty index here means an unsupported version, since `open_with_keys` turns its other
    // failures into errors. The Tabulet and the name are shown in that case too, with the version
    // as the problem.
    if (container->content_index) {
        const MemberInfo& member = container->members[*container->content_index];
        detail.content_size = member.size;
        // These are problems for extraction, not for opening, so the size is still shown beside
        // them. Encryption is named first when both apply.
        if (member.encrypted) {
            detail.problem = ReadProblem{ReadProblem::Encrypted{}}.text();
        } else if (member.unsupported_method) {
            detail.problem =
                ReadProblem{ReadProblem::CompressionMethod{*member.unsupported_method}}.text();
        }
    } else {
        detail.problem = ReadProblem{ReadProblem::UnsupportedVersion{container->version}}.text();
    }
    row.detail = std::move(detail);
    return row;
}

// Unlike `display_path`, this copies other bytes through unchanged, including invalid UTF-8 and
// control characters. It escapes what could make a name read differently on screen: direction
// controls can reorder the visible letters, so that an ending appears in another place.
std::string display_member_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[at]);
        if (c == '\\') {
            out += "\\\\";
            ++at;
            continue;
        }
        // The direction controls, by their UTF-8 bytes: U+061C, U+200E/F, U+202A-E, U+2066-9.
        char32_t code = 0;
        std::size_t length = 0;
        const auto byte = [&](std::size_t i) {
            // Gives 0 past the end of the name, which matches none of the tested bytes, so a
            // sequence cut short falls through and is copied byte by byte.
            return at + i < name.size() ? static_cast<unsigned char>(name[at + i]) : 0u;
        };
        if (c == 0xD8 && byte(1) == 0x9C) {
            code = 0x061C;
            length = 2;
        } else if (c == 0xE2 && byte(1) == 0x80 &&
                   (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE))) {
            // The third byte carries the low six bits: E2 80 AE gives 0x2000 + 0x2E, which is
            // U+202E. In the branch below the second byte is 0x81, which adds 0x40, so E2 81 A6
            // gives U+2066.
            code = 0x2000 + (byte(2) - 0x80);
            length = 3;
        } else if (c == 0xE2 && byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) {
            code = 0x2040 + (byte(2) - 0x80);
            length = 3;
        }
        if (length > 0) {
            out += "\\u{" + hex(code, true, 4) + "}";
            at += length;
        } else {
            out += static_cast<char>(c);
            ++at;
        }
    }
    return out;
}

namespace {

std::error_code errno_code() {
    return {errno, std::system_category()};
}

// Removes the temporary file unless the operation got as far as renaming it.
struct TemporaryFile {
    // Path and descriptor are set together once the file has been created. While the path is empty
    // the destructor removes nothing, so a failed attempt cannot delete a file that belongs to
    // someone else.
    std::filesystem::path path;
    int fd = -1;
    bool keep = false;

    ~TemporaryFile() {
        if (fd >= 0) {
            ::close(fd);
        }
        if (!keep && !path.empty()) {
            ::unlink(path.c_str());
        }
    }
};

std::string random_suffix() {
    static constexpr char LETTERS[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    // The bounds are inclusive and the array ends in a zero byte, so the last index is 63 - 2 =
    // 61, the digit 9.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof LETTERS - 2);
    std::string out;
    for (int i = 0; i < 6; ++i) {
        out += LETTERS[pick(engine)];
    }
    return out;
}

std::expected<void, std::error_code> write_all(int fd, std::span<const std::byte> bytes) {
    // A write may take fewer bytes than asked, so the span shrinks by what was written and the
    // loop goes on. An interrupted call wrote nothing and is simply repeated.
    while (!bytes.empty()) {
        ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno_code());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(done));
    }
    return {};
}

// The permission bits a new file gets in `target`'s directory under the current creation mask.
std::expected<mode_t, std::error_code> probe_mode(const std::filesystem::path& target) {
    // Creating a file shows the effect of the creation mask without calling `umask`, which can
    // read the mask only by changing it for the whole process. With a mask of 022 the requested
    // 0666 comes out as 0644. `O_EXCL` means a file already named this way is left alone and the
    // call fails.
    std::filesystem::path probe = target;
    probe += ".mode";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(errno_code());
    }
    struct stat st {};
    const bool examined = ::fstat(fd, &st) == 0;
    // Each error is saved at once, because the close and the unlink that follow can overwrite
    // `errno`. Both run even after a failure, so that neither the descriptor nor the probe file is
    // left behind.
    const std::error_code stat_error = examined ? std::error_code{} : errno_code();
    const bool closed = ::close(fd) == 0;
    const std::error_code close_error = closed ? std::error_code{} : errno_code();
    const bool removed = ::unlink(probe.c_str()) == 0;
    if (!examined) {
        return std::unexpected(stat_error);
    }
    if (!closed) {
        return std::unexpected(close_error);
    }
    if (!removed) {
        return std::unexpected(errno_code());
    }
    // Drops the file type bits and keeps what `fchmod` accepts.
    return st.st_mode & 07777;
}

} // namespace

std::expected<std::filesystem::path, ContainerError>
extract_content_file(const std::filesystem::path& container_path,
                     const std::filesystem::path& directory) {
    auto container = open_container(container_path);
    if (!container) {
        return std::unexpected(std::move(container.error()));
    }
    // Only a join so far. With an unsupported version the content name has not been checked, so
    // nothing may be created from this path before the test of `content_index` below.
    const std::filesystem::path target = directory / container->content_file;
    if (!container->content_index) {
        return std::unexpected(
            ContainerError::cannot_read(ReadProblem::UnsupportedVersion{container->version}));
    }
    // Stopping at the declared size keeps a lying archive from writing more than it admits to.
    auto reader = container->archive.open_member(*container->content_index, true);
    // An encrypted member or an unsupported method is refused here, before anything is created in
    // the target directory.
    if (!reader) {
        return std::unexpected(from_zip(reader.error()));
    }

    // A bare file name has an empty parent, which stands for the current directory.
    std::filesystem::path parent = target.parent_path();
    if (parent.empty()) {
        parent = ".";
    }
    std::error_code absolute_error;
    const std::filesystem::path where = std::filesystem::absolute(parent, absolute_error);
    TemporaryFile temporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The temporary file goes into the target's own directory, so the final rename stays
        // within one file system. If the absolute path could not be determined, the parent as
        // given serves instead.
        std::filesystem::path candidate =
            (absolute_error ? parent : where) / (".tmp" + random_suffix());
        // `O_EXCL` refuses an existing name, links included, so this file is new. Mode 0600 keeps
        // the unfinished data from other users until the final mode is set.
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            temporary.path = std::move(candidate);
            temporary.fd = fd;
            break;
        }
        // Only a name already in use is worth another try; other errors would come back each time.
        // The last attempt reports its error even then, so the code after the loop can count on an
        // open descriptor.
        if (errno != EEXIST || attempt == 99) {
            const std::error_code error = errno_code();
            return std::unexpected(ContainerError::io(
                error, "cannot write into " + display_path(parent) + ": " + error.message()));
        }
    }

    auto mode = probe_mode(target);
    if (!mode) {
        return std::unexpected(ContainerError::io(mode.error()));
    }

    std::byte chunk[8192];
    for (;;) {
        auto got = reader->read(chunk);
        if (!got) {
            return std::unexpected(ContainerError::io(got.error()));
        }
        // The end is reported after the CRC-32 check, so leaving the loop here means that the data
        // is complete and matched. A failure before this returns early and the destructor removes
        // the partial file.
        if (*got == 0) {
            break;
        }
        if (auto written = write_all(temporary.fd, std::span(chunk, *got)); !written) {
            return std::unexpected(ContainerError::io(written.error()));
        }
    }
    if (::fchmod(temporary.fd, *mode) != 0) {
        return std::unexpected(ContainerError::io(errno_code()));
    }
    const int fd = temporary.fd;
    // Cleared before the close, so the destructor does not close the same number again; by then
    // another thread may have been given it for a different file.
    temporary.fd = -1;
    // Some file systems report a failed write only when the file is closed, so this result is
    // checked before the file gets its real name.
    if (::close(fd) != 0) {
        return std::unexpected(ContainerError::io(errno_code()));
    }
    // The rename puts the finished file in place in one step, so nobody sees a partly written
    // target. An existing regular file of that name is replaced; a directory there is refused by
    // the system, which the errors below report as already existing.
    if (::rename(temporary.path.c_str(), target.c_str()) != 0) {
        const int error = errno;
        if (error == EEXIST || error == ENOTEMPTY || error == EISDIR) {
            return std::unexpected(ContainerError::io(std::make_error_code(std::errc::file_exists),
                                                      display_path(target) + " exists"));
        }
        return std::unexpected(ContainerError::io({error, std::system_category()}));
    }
    // After the rename the temporary name no longer belongs to this call, so the destructor must
    // not unlink it.
    temporary.keep = true;
    return target;
}

} // namespace qbox

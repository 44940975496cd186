// The two ways a container's Tabulet is read: a full open (the structure checks, the ZIP reader,
// the member list, the Tabulet within its limit, the two keys and the content member) and the
// scan's fast path, which applies the same rules up to the parsed Tabulet in one walk over the
// central directory.
#include "qbox/container.hpp"

#include "central_detail.hpp"
#include "container_internal.hpp"
#include "source.hpp"
#include "zip_detail.hpp"

#include "textkit/utf8.hpp"

#include <algorithm>

namespace qbox {

namespace {

// Room a whole-member decode gets beyond the member's declared size, so that one byte more than
// declared is seen at once.
constexpr std::uint64_t INFLATE_SLACK = 258;
// The most the first read asks room for, whatever the limit a caller gives: beyond it, room
// grows only as data arrives, so a declared size cannot claim memory the data does not fill.
constexpr std::uint64_t FIRST_ROOM = std::uint64_t{1} << 24;

// Reads the Tabulet's data into `buffer`: at most limit + 1 bytes, one more than the limit
// telling that the data runs past it. `declared` is within the limit. The buffer may be longer
// than what is read; the count read is returned.
template <class Reader>
std::expected<std::size_t, ContainerError> read_within_limit(Reader& reader, std::uint64_t declared,
                                                             std::uint64_t limit,
                                                             std::vector<std::byte>& buffer) {
    const std::uint64_t most = limit == UINT64_MAX ? limit : limit + 1;
    std::size_t end = static_cast<std::size_t>(std::min(
        FIRST_ROOM, most - declared > INFLATE_SLACK + 1 ? declared + 1 + INFLATE_SLACK : most));
    if (buffer.size() < end) {
        buffer.resize(end);
    }
    std::size_t have = 0;
    for (;;) {
        if (have == end) {
            if (have >= most) {
                break;
            }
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
        if (*got == 0) {
            break;
        }
        have += *got;
    }
    if (have > limit) {
        return std::unexpected(cannot_read({ReadProblem::TooLarge{limit, declared}}));
    }
    return have;
}

// The parser checks the whole text for UTF-8 before it reads any of it, and keeps a copy of the
// text for the document.
std::expected<tomldoc::Document, ContainerError>
parse_tabulet(std::span<const std::byte> bytes, tomldoc::ReadMeter* meter = nullptr) {
    auto document = tomldoc::parse(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), meter);
    if (!document) {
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
    ZipArchive archive;
    std::vector<CentralEntry> entries;
    std::vector<MemberInfo> members;
    tomldoc::Document tabulet;
};

std::expected<Opened, ContainerError> open_common(File file, std::uint64_t limit) {
    auto loaded = ArchiveSource::load(std::move(file));
    if (!loaded) {
        return std::unexpected(ContainerError::io(loaded.error()));
    }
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
        auto member = archive->member(i);
        if (!member) {
            return std::unexpected(from_zip(member.error()));
        }
        const ZipMember& m = **member;
        MemberInfo info;
        info.raw_name = m.raw_name;
        info.kind = MemberKind::from(m.external_attributes, m.host_system());
        info.size = m.size;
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
    if (auto later = std::count_if(first + 1, entries->end(), named(TABULET_NAME)); later > 0) {
        return std::unexpected(
            ContainerError{ContainerError::TabuletRepeated{1 + static_cast<std::size_t>(later)}});
    }
    // The ZIP reader lists the members in central directory order, as the entries are.
    const auto position = static_cast<std::size_t>(first - entries->begin());
    if (position >= members.size()) {
        return std::unexpected(ContainerError{ContainerError::NoTabulet{}});
    }
    const auto index = members.begin() + static_cast<std::ptrdiff_t>(position);
    const std::uint64_t declared = index->size;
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
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
static_assert(is_ascii(TABULET_NAME));

// What the scan keeps on its thread from one call to the next: room to read into, never
// anything read.
struct ScanBuffers {
    std::vector<std::byte> window;
    std::vector<std::uint64_t> header_offsets;
    std::vector<std::byte> text;
    // Whether the last container was longer than the first read: folders tend to hold one kind,
    // and the next is read as likely to be the same.
    bool last_long = false;
};
thread_local ScanBuffers scan_buffers;

// The scan's reading of a Tabulet, which gives what a full open's shared steps give but needs no
// member list: the central directory is walked once, for the structure rules and for what the
// ZIP reader takes from each header. Where the structure rules pass, the reader would read the
// very same bytes, so only its own rules can still fail; they are applied after the walk, in
// the order the reader applies them, and then every member's local header is checked.
std::expected<tomldoc::Document, ContainerError> scan_tabulet(File file, std::uint64_t limit,
                                                              tomldoc::ReadMeter* meter) {
    ScanBuffers& buffers = scan_buffers;
    auto source =
        ArchiveSource::load(std::move(file), &buffers.window, Access::Random, buffers.last_long);
    if (!source) {
        return std::unexpected(ContainerError::io(source.error()));
    }
    buffers.last_long = source->length() > HEAD_READ;
    auto end = check_end_record(*source);
    if (!end) {
        return std::unexpected(from_central(end.error()));
    }
    std::vector<std::uint64_t>& header_offsets = buffers.header_offsets;
    header_offsets.clear();
    bool zip64_field_short = false;
    std::optional<std::size_t> tabulet;
    std::size_t later_tabulets = 0;
    ZipMember tabulet_member;
    auto walked = walk_central_directory(
        *source, *end, [&](const CentralHeader& header) -> std::expected<void, CentralError> {
            ZipMember member;
            if (!read_member_fields(header.fixed, header.extra, member)) {
                zip64_field_short = true;
            }
            if (header.name == TABULET_NAME) {
                if (tabulet) {
                    ++later_tabulets;
                } else {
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
    for (std::size_t i = 0; i < header_offsets.size(); ++i) {
        auto data = locate_member_data(*source, header_offsets[i]);
        if (!data) {
            return std::unexpected(from_zip(data.error()));
        }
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
    if (auto decodable = check_decodable(tabulet_member); !decodable) {
        return std::unexpected(from_zip(decodable.error()));
    }
    auto decoder = MemberDecoder::make(*source, tabulet_member, tabulet_data, false);
    auto have = read_within_limit(decoder, declared, limit, buffers.text);
    if (!have) {
        return std::unexpected(std::move(have.error()));
    }
    return parse_tabulet(std::span(buffers.text).first(*have), meter);
}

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
    if (container.version != SUPPORTED_VERSION) {
        return container;
    }

    const std::string& name = container.content_file;
    if (auto problem = content_name_problem(name)) {
        return std::unexpected(ContainerError{ContainerError::BadContentName{*problem}});
    }
    const std::vector<CentralEntry>& entries = container.entries;
    const auto named = [&](const CentralEntry& e) { return entry_name_is(e, name); };
    auto first = std::find_if(entries.begin(), entries.end(), named);
    auto later = first == entries.end() ? 0 : std::count_if(first + 1, entries.end(), named);
    if (first == entries.end()) {
        // Info-ZIP's zip on Linux stores UTF-8 names without saying so: when no name decodes
        // to `content.file`, a name without the UTF-8 flag that holds its very bytes is taken.
        // Such a member has no Unicode Path field either, since the structure checks refuse a
        // container with one. A name that decodes under the flag's rule never gets here.
        const auto holds_bytes = [&](const CentralEntry& e) {
            return !e.utf8_flag && e.raw_name == name && textkit::is_valid(e.raw_name);
        };
        first = std::find_if(entries.begin(), entries.end(), holds_bytes);
        if (first == entries.end()) {
            return std::unexpected(ContainerError{ContainerError::ContentMissing{name}});
        }
        later = std::count_if(first + 1, entries.end(), holds_bytes);
    }
    if (later > 0) {
        return std::unexpected(ContainerError{
            ContainerError::ContentRepeated{name, 1 + static_cast<std::size_t>(later)}});
    }
    // The member at the entry's own position: names alone can be the same bytes for two
    // members that decode differently (one flagged UTF-8, one not).
    const auto position = static_cast<std::size_t>(first - entries.begin());
    if (position >= container.members.size()) {
        return std::unexpected(ContainerError{ContainerError::ContentMissing{name}});
    }
    const MemberInfo& member = container.members[position];
    if (member.kind.type != MemberKind::Type::RegularFile) {
        return std::unexpected(
            ContainerError{ContainerError::ContentNotRegular{name, member.kind}});
    }
    container.content_index = position;
    return container;
}

} // namespace

MemberKind MemberKind::from(std::uint32_t external_attributes, std::uint8_t host_system) {
    if (external_attributes == 0) {
        return {Type::RegularFile, 0};
    }
    if (external_attributes >= 0x10000) {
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
    if (host_system == 0 && (external_attributes & 0x10) != 0) {
        return {Type::Directory, 0};
    }
    return {Type::RegularFile, 0};
}

std::expected<tomldoc::Document, ContainerError> read_tabulet(File file, std::uint64_t limit,
                                                              tomldoc::ReadMeter* meter) {
    return scan_tabulet(std::move(file), limit, meter);
}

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

} // namespace qbox

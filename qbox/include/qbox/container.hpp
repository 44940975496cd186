// Reading a Quirebox container: the archive checks, the Tabulet member within a size limit, the
// keys `quirebox_version` and `content.file`, and the content member they name; writing that
// content member out. Every failure is a `ContainerError` with one English line of text.
//
// The three ways a container is read, and the rules each applies (first failing rule decides):
//
//   path         entry point (file)              rules
//   full open    open_container (open.cpp),      structure (central.cpp), the ZIP reader's own
//                also for the detail pane        (zip.cpp), every local header, the Tabulet
//                                                (named once, limit, UTF-8, TOML), the two keys,
//                                                the content member (name, once, regular file)
//   scan         read_tabulet (open.cpp)         the same up to the parsed Tabulet, in one walk
//                                                over the central directory: no member list, no
//                                                keys, no content member
//   extraction   extract_content_file            a full open, then the content member streamed
//                (extract.cpp)                   to a temporary file, checked, renamed; the
//                                                mode comes from a short-named probe file
//
// What must change together:
//   - a structure rule: check_end_record and walk_central_directory (central_detail.hpp), which
//     serve both read_central_directory and the scan;
//   - a ZIP reader rule: ZipArchive::open (zip.cpp) and scan_tabulet (open.cpp), which applies
//     the reader's rules itself in the reader's order (check_directory_bounds,
//     read_member_fields, locate_member_data, check_decodable);
//   - the Tabulet lookup and its limit: open_common and scan_tabulet (the scan compares raw
//     bytes, which is the same test because the Tabulet's name is ASCII), read_within_limit;
//     both take the member at the matching entry's place in the central directory, never the
//     first member with the same name bytes;
//   - the content member rules: open_with_keys (open.cpp), used by the pane and extraction,
//     with the one fallback for UTF-8 names stored without the UTF-8 flag;
//   - a message: errors.cpp, and the refused-archive table in tests/container_test.cpp, which
//     runs every refused container through the full open, the scan and the pane.
//
// Two decoders and one checksum: a deflated member whose declared size fits the read at once
// (a Tabulet, a small content member) and whose compressed bytes are in memory or few enough to
// read whole is decoded by libdeflate in one call; every other read, above all the content
// member streamed by extraction in 8 KiB chunks, goes through zlib's streaming inflate, which
// also gives the verdict on a stream libdeflate refuses. Every member's CRC-32 is libdeflate's.
#pragma once

#include "qbox/central.hpp"
#include "qbox/file.hpp"
#include "qbox/zip.hpp"

#include "tomldoc/document.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace qbox {

inline constexpr std::string_view CONTAINER_EXTENSION = "qbox";
inline constexpr std::string_view TABULET_NAME = "quirebox.tabulet.toml";
inline constexpr std::uint64_t TABULET_LIMIT = 1048576;
inline constexpr std::string_view SUPPORTED_VERSION = "1.1";
inline constexpr std::string_view VERSION_KEY = "quirebox_version";
inline constexpr std::string_view CONTENT_KEY = "content.file";

struct MemberKind {
    enum class Type { RegularFile, Directory, SymbolicLink, OtherType };
    Type type = Type::RegularFile;
    unsigned other = 0; // the 4-bit Unix file type of `OtherType`

    static MemberKind from(std::uint32_t external_attributes, std::uint8_t host_system);
    // "a regular file", "a directory entry", "a symbolic link entry", "an entry of type 0o14"
    std::string text() const;
    friend bool operator==(const MemberKind&, const MemberKind&) = default;
};

struct MemberInfo {
    std::string raw_name;
    MemberKind kind;
    std::uint64_t size = 0;                          // declared uncompressed size
    std::optional<std::uint16_t> unsupported_method; // a method other than 0 and 8
    bool encrypted = false;
};

// Things this build cannot read.
struct ReadProblem {
    struct UnsupportedVersion {
        std::string version;
    };
    struct CompressionMethod {
        std::uint16_t method = 0;
    };
    struct Encrypted {};
    struct UnsupportedFeature {
        std::string message;
    };
    struct TooLarge {
        std::uint64_t limit = 0;
        std::uint64_t declared = 0;
    };
    std::variant<UnsupportedVersion, CompressionMethod, Encrypted, UnsupportedFeature, TooLarge>
        kind;

    std::string text() const;
};

// Why `content.file` is not an acceptable member name.
struct ContentNameProblem {
    struct Empty {};
    struct DotName {};
    struct PathSeparator {
        char separator = '/'; // '/' or '\\'
    };
    struct Colon {};
    struct ControlCharacter {
        char32_t code = 0;
    };
    struct TabuletName {};
    std::variant<Empty, DotName, PathSeparator, Colon, ControlCharacter, TabuletName> kind;

    std::string text() const;
};

struct ContainerError {
    struct Io {
        std::error_code code;
        std::string description; // what the text shows; the code's message when empty
    };
    struct NotZip {
        std::string message;
    };
    struct NoTabulet {};
    struct TabuletRepeated {
        std::size_t count = 0;
    };
    struct TabuletNotUtf8 {};
    struct TabuletNotToml {
        std::string message;
    };
    struct MissingKey {
        std::string key;
    };
    struct NotAString {
        std::string key;
    };
    struct BadContentName {
        ContentNameProblem problem;
    };
    struct ContentMissing {
        std::string name;
    };
    struct ContentRepeated {
        std::string name;
        std::size_t count = 0;
    };
    struct ContentNotRegular {
        std::string name;
        MemberKind kind;
    };
    struct CannotRead {
        ReadProblem problem;
    };
    std::variant<Io, NotZip, NoTabulet, TabuletRepeated, TabuletNotUtf8, TabuletNotToml, MissingKey,
                 NotAString, BadContentName, ContentMissing, ContentRepeated, ContentNotRegular,
                 CannotRead>
        kind;

    [[nodiscard]] static ContainerError io(std::error_code code, std::string description = {});
    [[nodiscard]] static ContainerError cannot_read(ReadProblem::UnsupportedVersion problem);

    // The one-line English text, for example "i/o error: No such file or directory".
    std::string text() const;
};

// An opened container. It keeps the file open through `archive` until it is dropped.
struct Container {
    ZipArchive archive;
    std::vector<CentralEntry> entries;
    std::vector<MemberInfo> members;
    tomldoc::Document tabulet;
    std::string version;
    std::string content_file;
    std::optional<std::size_t> content_index; // only for SUPPORTED_VERSION
};

// The parsed Tabulet alone, for the scan. Takes the file and closes it whatever the outcome.
// The keys are not checked.
[[nodiscard]] std::expected<tomldoc::Document, ContainerError> read_tabulet(File file,
                                                                            std::uint64_t limit);

// Opens a container fully, with TABULET_LIMIT and every key and content member rule.
[[nodiscard]] std::expected<Container, ContainerError>
open_container(const std::filesystem::path& path);
// The same over a file already open.
[[nodiscard]] std::expected<Container, ContainerError> open_container(File file);

// The content member's size as its directory entry gives it; 0 when the container's version is
// not one this build implements.
std::uint64_t content_size(const Container& container);
// Why this build cannot decode the content member, if it cannot.
[[nodiscard]] std::optional<ReadProblem> content_problem(const Container& container);

// The name as the window shows it: backslashes doubled, format characters (direction controls
// among them) written visibly as \u{202E} (textkit/visible.hpp).
std::string display_member_name(std::string_view name);

// Watches an extraction: told the bytes written so far of the content member's `size`, once
// before the first byte and after every chunk. Answering false stops the extraction.
using ExtractProgress = std::function<bool(std::uint64_t written, std::uint64_t size)>;

// Writes the content member into `directory` under `content.file`, atomically. Returns the path
// of the written file.
[[nodiscard]] std::expected<std::filesystem::path, ContainerError>
extract_content_file(const std::filesystem::path& container_path,
                     const std::filesystem::path& directory);
// The same, reporting to `progress` (may be empty). Stopped by it, the extraction fails with an
// `Io` error of std::errc::operation_canceled and, as after any failure, leaves nothing behind.
std::expected<std::filesystem::path, ContainerError>
extract_content_file(const std::filesystem::path& container_path,
                     const std::filesystem::path& directory, const ExtractProgress& progress);

// A folder held open: its descriptor (borrowed) and the name it is known by.
struct HeldFolder {
    int fd = -1;
    std::filesystem::path path;
};
// The same into the folder open as `directory.fd`, whatever its name leads to now: the files
// are made relative to the descriptor (openat), and the path returned is `directory.path` with
// the content file's name.
std::expected<std::filesystem::path, ContainerError>
extract_content_file(const std::filesystem::path& container_path, const HeldFolder& directory,
                     const ExtractProgress& progress);

} // namespace qbox

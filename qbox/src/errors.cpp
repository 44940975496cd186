// The one-line English texts of `ContainerError` and its parts, and how the ZIP reader's and
// the structure checks' failures become container errors.
#include "container_internal.hpp"

#include "overloaded/overloaded.hpp"
#include "textkit/quoted.hpp"

#include <cstdio>
#include <variant>

namespace qbox {

using overloaded::Overloaded;

// The message is only the tail of a sentence: `ContainerError::text()` puts "not a readable ZIP
// archive: " in front of it, so pass a clause without a capital or that prefix.
ContainerError not_zip(std::string message) {
    return ContainerError{ContainerError::NotZip{std::move(message)}};
}

ContainerError cannot_read(ReadProblem problem) {
    return ContainerError{ContainerError::CannotRead{std::move(problem)}};
}

// Sorts the reader's failure by who can act on it: an I/O error keeps its code, damage becomes
// `NotZip`, and an archive that is merely beyond this build becomes `CannotRead`.
ContainerError from_zip(const ZipError& error) {
    switch (error.kind) {
    case ZipError::Kind::Io:
        return ContainerError::io(error.io);
    case ZipError::Kind::InvalidArchive:
        return not_zip(error.message);
    case ZipError::Kind::UnsupportedArchive:
        // Encryption shares its kind with other unsupported features, so only this exact wording
        // tells it apart. If the reader's message changed, the error would fall through to
        // `UnsupportedFeature` below.
        if (error.message == "Password required to decrypt file") {
            return cannot_read({ReadProblem::Encrypted{}});
        }
        return cannot_read({ReadProblem::UnsupportedFeature{error.message}});
    case ZipError::Kind::FileNotFound:
        return not_zip("a member named in the central directory is not there");
    case ZipError::Kind::UnsupportedMethod:
        return cannot_read({ReadProblem::CompressionMethod{error.method}});
    }
    // Each case above returns, so this is reached only by a kind outside them. With no default
    // label, a compiler can still warn when a new enumerator is left out.
    return not_zip(error.message);
}

// The I/O test comes first because only that sort of failure is reported by its code; the rest are
// carried by their message as `NotZip`.
ContainerError from_central(const CentralError& error) {
    if (error.is_io()) {
        return ContainerError::io(error.io);
    }
    return not_zip(error.message);
}

// Each phrase brings its own article, since `ContainerError::text()` places it straight after
// "is".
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
        // Octal, so 4096 gives "an entry of type 0o10000". The fixed part takes 19 characters and
        // a 32-bit value at most 11 digits, which with the terminator makes 31 of the 32 bytes.
        std::snprintf(buffer, sizeof buffer, "an entry of type 0o%o", other);
        return buffer;
    }
    }
    return {};
}

std::string ReadProblem::text() const {
    // `std::visit` needs the same return type from every handler, hence the explicit `std::string`
    // around bare literals. An alternative without a handler does not compile.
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
                // With a limit of 100, a declared 200 is refused on its own word, while a declared
                // 50 gets the second text: the declaration fitted, but the data read went past the
                // limit. A declared size equal to the limit also takes the second.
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
                return "content.file contains " + textkit::quoted_char(p.separator) +
                       ", so it is a path rather than a filename (SPEC 2.3)";
            },
            [](const Colon&) {
                return std::string("content.file contains ':', which is read as rooting a path "
                                   "on some platforms (SPEC 2.3)");
            },
            [](const ControlCharacter& p) {
                // At least four upper-case digits, the usual way to write a code point: 0x1B
                // becomes U+001B.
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

// A description, when not empty, replaces the code's own message in `text()`; the code stays in
// the error for callers that test it, as with a stopped extraction's `operation_canceled`.
ContainerError ContainerError::io(std::error_code code, std::string description) {
    return ContainerError{Io{code, std::move(description)}};
}

ContainerError ContainerError::cannot_read(ReadProblem::UnsupportedVersion problem) {
    return ContainerError{CannotRead{ReadProblem{std::move(problem)}}};
}

std::string ContainerError::text() const {
    // Built before the visit because several handlers use it. They capture it by reference, which
    // is sound as the visit finishes before this function returns.
    const std::string tabulet = quote_text(TABULET_NAME);
    return std::visit(
        Overloaded{
            [](const Io& e) {
                return "i/o error: " + (e.description.empty() ? e.code.message() : e.description);
            },
            [](const NotZip& e) { return "not a readable ZIP archive: " + e.message; },
            [&](const NoTabulet&) { return "no member named " + tabulet + " (SPEC 2.1)"; },
            [&](const TabuletRepeated& e) {
                // The wording is plural, so it suits a count of two or more.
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

} // namespace qbox

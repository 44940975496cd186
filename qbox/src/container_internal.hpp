// What the container library's files share inside the library: the texts every message is made
// of and the translation of the ZIP reader's and the structure checks' errors into
// `ContainerError`.
#pragma once

#include "qbox/central.hpp"
#include "qbox/container.hpp"
#include "qbox/zip.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qbox {

// `value` in hexadecimal, upper or lower case, zero-padded to at least `width` digits.
std::string hex(std::uint32_t value, bool upper, int width);
// The quoted form: the text between double quotes, with backslash escapes.
std::string quote_text(std::string_view text);
// A path's bytes as UTF-8, invalid sequences replaced, for messages.
std::string display_path(const std::filesystem::path& path);

[[nodiscard]] ContainerError not_zip(std::string message);
[[nodiscard]] ContainerError cannot_read(ReadProblem problem);
[[nodiscard]] ContainerError from_zip(const ZipError& error);
[[nodiscard]] ContainerError from_central(const CentralError& error);

} // namespace qbox

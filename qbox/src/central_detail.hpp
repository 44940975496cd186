// What the structure checks share with the rest of the library.
#pragma once

#include "qbox/central.hpp"

#include <expected>
#include <string_view>
#include <vector>

namespace qbox {

class ArchiveSource;

std::expected<std::vector<CentralEntry>, CentralError>
read_central_directory(ArchiveSource& source);
bool is_utf8(std::string_view text);

} // namespace qbox

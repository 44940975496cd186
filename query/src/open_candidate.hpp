// Opening a candidate the walk found: part of reading it, which a scan may do on another
// thread than the walk's.
#pragma once

#include "query/walk.hpp"

#include "qbox/file.hpp"

#include <expected>
#include <optional>
#include <string>

namespace query {

// What opening a candidate gave: the open file; nothing, when the name no longer leads to a
// regular file (the walk ignores such entries silently); or the reason to skip it.
using Opened = std::expected<std::optional<qbox::File>, std::string>;
[[nodiscard]] Opened open_candidate(const Candidate& candidate);

} // namespace query

// The UTF-8 encoder lives in textkit; this name stays until the last caller outside tomldoc
// calls textkit directly.
#pragma once

#include "textkit/utf8.hpp"

namespace tomldoc {

using textkit::append_utf8;

} // namespace tomldoc

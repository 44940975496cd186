// The display text of a byte count, as the detail pane shows a content file's size.
#pragma once

#include <cstdint>
#include <string>

namespace content_file {

// "0 bytes", "1 byte", "1023 bytes"; from 1024 on the value in the largest binary unit up to PiB
// that keeps it at least 1, with one decimal and the exact count: "1.5 KiB (1536 bytes)".
// Looked up in the program's catalogue each call, so it follows the installed language.
std::string format_size(std::uint64_t size);

} // namespace content_file

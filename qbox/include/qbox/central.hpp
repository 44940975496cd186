// The container's own structural checks of a ZIP archive: the end of central directory record
// must end the file and describe a single-disk archive, and no member may carry a Unicode Path
// extra field. Runs before the ZIP reader sees the archive.
#pragma once

#include "qbox/file.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qbox {

struct CentralEntry {
    std::string raw_name;   // file name bytes exactly as stored in the central directory
    bool utf8_flag = false; // general purpose bit 11: UTF-8 name; else IBM code page 437
    friend bool operator==(const CentralEntry&, const CentralEntry&) = default;
};

// Either an i/o error of the file or a structure message.
struct CentralError {
    std::error_code io;  // set for an i/o error
    std::string message; // the structure message otherwise

    bool is_io() const { return static_cast<bool>(io); }
};

[[nodiscard]] std::expected<std::vector<CentralEntry>, CentralError>
read_central_directory(const File& file);

// True when the entry's name, decoded as UTF-8 or code page 437 by its flag, is exactly `text`.
bool entry_name_is(const CentralEntry& entry, std::string_view text);

} // namespace qbox

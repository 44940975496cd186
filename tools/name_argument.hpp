#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tools {

// The command line of a tool that takes one name, a folder or a file: -h/--help and --version are
// answered on standard output, `--` lets a name that starts with - through, and any other option
// or a wrong count is refused with the usage line on standard error. Gives the name, or the exit
// status when the command line asked for something else (0, or 1 when the answer could not be
// written) or was wrong (2).
struct NameArgumentTexts {
    std::string_view program; // "tabulet-edit"
    std::string_view version;
    std::string_view usage; // the usage line, ending in a line break
    std::string_view help;  // what follows the usage line under --help
};

std::variant<std::string, int> read_name_argument(std::span<char* const> args,
                                                  const NameArgumentTexts& texts);

} // namespace tools

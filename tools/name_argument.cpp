/*
 * Looks at the first argument to choose between an answer, a refusal and a name, and counts the
 * arguments only after that, so `--help` followed by anything still shows the help.
 */
#include "name_argument.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace tools {

namespace {

void write(std::FILE* to, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), to);
}

// Output is buffered, so a full disk may show only at the flush; without it a lost answer would
// count as success.
int answered() {
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

} // namespace

std::variant<std::string, int> read_name_argument(std::span<char* const> args,
                                                  const NameArgumentTexts& texts) {
    // Skips the program's own name, if there is one.
    std::vector<std::string_view> given(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (!given.empty() && (given[0] == "--help" || given[0] == "-h")) {
        write(stdout, texts.usage);
        write(stdout, texts.help);
        return answered();
    }
    if (!given.empty() && given[0] == "--version") {
        write(stdout, std::string(texts.program) + " " + std::string(texts.version) + "\n");
        return answered();
    }
    const bool ended = !given.empty() && given[0] == "--";
    // "-" alone is a name like any other; anything else that starts with "-" is an option.
    if (!ended && !given.empty() && given[0].size() > 1 && given[0].front() == '-') {
        write(stderr,
              std::string(texts.program) + ": unknown option " + std::string(given[0]) + "\n");
        write(stderr, texts.usage);
        return 2;
    }
    // Dropped before counting: `-- -x` leaves the single name "-x", and `--` alone leaves none and
    // is refused.
    if (ended) {
        given.erase(given.begin());
    }
    if (given.size() != 1) {
        write(stderr, texts.usage);
        return 2;
    }
    return std::string(given[0]);
}

} // namespace tools

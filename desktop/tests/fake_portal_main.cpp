// fake-settings-portal VALUE: a stand-in for the desktop settings portal on the current session
// bus, for checks of the real window. "Read" answers VALUE wrapped in two variants, as the real
// portal's Read does; every line read from standard input is a new value, announced with
// "SettingChanged". The line "reads" prints "reads N", the number of "Read" calls answered so
// far. Prints "ready" once it owns the portal's name; ends at end of input.
#include "portal_fakes/portal_fakes.hpp"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

bool parse(const std::string& text, std::uint32_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

} // namespace

int main(int argc, char** argv) {
    std::uint32_t value = 0;
    if (argc != 2 || !parse(argv[1], value)) {
        std::fprintf(stderr, "usage: fake-settings-portal VALUE (then one VALUE per line)\n");
        return 2;
    }
    try {
        portal_fakes::FakePortal portal({portal_fakes::Value::Kind::Uint32, value, 1});
        std::cout << "ready" << std::endl;
        for (std::string line; std::getline(std::cin, line);) {
            if (line == "reads") {
                std::cout << "reads " << portal.reads() << std::endl;
                continue;
            }
            if (!parse(line, value)) {
                std::fprintf(stderr, "fake-settings-portal: not a value: %s\n", line.c_str());
                continue;
            }
            portal.set_answer({portal_fakes::Value::Kind::Uint32, value, 1});
            portal.emit_colour_scheme(value);
        }
    } catch (const sdbus::Error& error) {
        std::fprintf(stderr, "fake-settings-portal: %s\n", error.what());
        return 1;
    }
    return 0;
}

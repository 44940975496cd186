// Writes COUNT copies of one container whose Tabulet is about BYTES long and made of one shape,
// for the memory benchmark (bench/memory.sh): Tabulets whose parsed documents take many times
// their text, and that compress to next to nothing, so that the folder is small on disk.
//   inline    an array of empty inline tables, `t = [{},{},…]`
//   arrays    an array of empty arrays, `t = [[],[],…]`
//   dotted    key/value lines of dotted keys, `d123.x.y = 1`, each making tables of its own
//   deep      dotted keys of DEPTH parts (`a.a.….k123 = 1`), the nesting the reader allows
//   keys      top-level keys with string values, `key_000123_… = "…"` (about 43 bytes a line)
//   integers  one array of integers of nine digits, `values = [123456789, …]`
// Deterministic, so that runs compare.
#include "qbox_testing/zip_builder.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view HEAD = "quirebox_version = \"1.1\"\n\n[content]\nfile = \"c.txt\"\n"
                                  "pages = 7\n\n[data]\n";

std::string tabulet_of(std::string_view shape, std::size_t bytes) {
    std::string text(HEAD);
    const auto fill = [&](auto&& piece) {
        for (long i = 0; text.size() < bytes; ++i) {
            piece(i);
        }
    };
    if (shape == "inline" || shape == "arrays") {
        const std::string_view element = shape == "inline" ? "{}," : "[],";
        text += "t = [";
        fill([&](long) { text += element; });
        text += "]\n";
    } else if (shape == "dotted") {
        fill([&](long i) { text += "d" + std::to_string(i) + ".x.y = 1\n"; });
    } else if (shape == "deep") {
        // The table [data] is one level already: the keys fill the rest of what the reader
        // allows.
        std::string path;
        for (int level = 0; level < 250; ++level) {
            path += "a.";
        }
        fill([&](long i) { text += path + "k" + std::to_string(i) + " = 1\n"; });
    } else if (shape == "keys") {
        fill([&](long i) {
            char line[96];
            std::snprintf(line, sizeof line, "key_%06ld_abcdefgh = \"value %08ld of a key\"\n", i,
                          i);
            text += line;
        });
    } else if (shape == "integers") {
        text += "values = [";
        fill([&](long i) { text += std::to_string(100000000 + i) + ","; });
        text += "1]\n";
    } else {
        return {};
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: memory-gen FOLDER COUNT "
                             "inline|arrays|dotted|deep|keys|integers BYTES\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const long count = std::atol(argv[2]);
    const std::string tabulet = tabulet_of(argv[3], static_cast<std::size_t>(std::atol(argv[4])));
    if (tabulet.empty()) {
        std::fprintf(stderr, "memory-gen: unknown shape %s\n", argv[3]);
        return 2;
    }
    std::filesystem::create_directories(folder);
    const std::string bytes = qbox_testing::container(tabulet, "c.txt", "content").bytes();
    for (long i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "m-%06ld.qbox", i);
        std::FILE* out = std::fopen((folder / name).c_str(), "wb");
        if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
            std::perror("memory-gen");
            return 1;
        }
        std::fclose(out);
    }
    return 0;
}

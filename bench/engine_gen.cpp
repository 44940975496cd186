// Writes COUNT containers into FOLDER for the engine benchmark: Tabulets of a few hundred bytes
// shaped like real ones (title, tags, author, content table with a page count from 1 to 60) and a
// content member of 2 to 8 KiB. Deterministic, so that runs compare.
#include "qbox_testing/zip_builder.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: engine-gen FOLDER COUNT\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    long count = std::atol(argv[2]);
    std::filesystem::create_directories(folder);
    std::mt19937 random(20261220);
    const char* tags[] = {"finance", "legal", "photo", "urgent", "tax", "family", "manual"};
    for (long i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "doc-%06ld", i);
        std::string file = std::string(name) + ".pdf";
        int pages = static_cast<int>(random() % 60) + 1;
        std::string tabulet =
            "quirebox_version = \"1.1\"\n"
            "title = \"Document " +
            std::to_string(i) +
            "\"\n"
            "tags = [\"" +
            tags[random() % 7] + "\", \"" + tags[random() % 7] +
            "\"]\n"
            "published = 2025-0" +
            std::to_string(random() % 9 + 1) + "-1" + std::to_string(random() % 10) +
            "\n"
            "\n[author]\nname = \"Author " +
            std::to_string(random() % 100) + "\"\nemail = \"a" + std::to_string(random() % 100) +
            "@example.org\"\n"
            "\n[content]\nfile = \"" +
            file +
            "\"\n"
            "type = \"application/pdf\"\n"
            "pages = " +
            std::to_string(pages) + "\n";
        std::string content(2048 + random() % 6144, '\0');
        for (char& c : content) {
            c = static_cast<char>(random());
        }
        qbox_testing::write_container(folder / (std::string(name) + ".qbox"), tabulet, file,
                                      content);
    }
    return 0;
}

// Writes COUNT containers into FOLDER for the engine benchmark: Tabulets of a few hundred bytes
// shaped like real ones (title, tags, author, content table with a page count from 1 to 60) and a
// content member of 2 to 8 KiB; or other shapes, each named by the third argument. Deterministic,
// so that runs compare.
#include "qbox_testing/zip_builder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

// COUNT copies of one container whose Tabulet holds an array of small integers making it
// TABULET_BYTES long: a Tabulet at the size limit that compresses to a few KiB.
int write_big(const std::filesystem::path& folder, long count, long tabulet_bytes) {
    std::string tabulet = "quirebox_version = \"1.1\"\n\n[content]\nfile = \"c.txt\"\npages = "
                          "7\n\n[data]\nvalues = [";
    for (long i = 0; static_cast<long>(tabulet.size()) < tabulet_bytes - 4; ++i) {
        tabulet += std::to_string(i % 10) + ", ";
    }
    tabulet += "0]\n";
    std::string bytes = qbox_testing::container(tabulet, "c.txt", "content").bytes();
    for (long i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "big-%06ld.qbox", i);
        std::FILE* out = std::fopen((folder / name).c_str(), "wb");
        if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
            std::perror("engine-gen");
            return 1;
        }
        std::fclose(out);
    }
    return 0;
}

// COUNT containers whose Tabulets hold KEYS top-level keys each: `select *` makes a row of as
// many cells, and every column of the output is looked up in it.
int write_wide(const std::filesystem::path& folder, long count, long keys) {
    std::string tabulet = "quirebox_version = \"1.1\"\n";
    for (long i = 0; i < keys; ++i) {
        tabulet += "k" + std::to_string(i) + "=1\n";
    }
    tabulet += "\n[content]\nfile = \"c.txt\"\n";
    for (long i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "wide-%06ld.qbox", i);
        qbox_testing::write_container(folder / name, tabulet, "c.txt", "content");
    }
    return 0;
}

// COUNT containers whose content member is stored and of random bytes, from MIN to MAX MiB long
// (each length drawn anew), with a small Tabulet before the content in every other one and
// after it in the rest: the folder of big content files, where reading more of a file than the
// Tabulet needs shows in the bytes read from storage. The bytes are made by a xorshift
// generator, so they do not compress and no block of them is a hole.
int write_content(const std::filesystem::path& folder, long count, long least, long most) {
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::string content;
    for (long i = 0; i < count; ++i) {
        const std::uint64_t span = static_cast<std::uint64_t>(most - least) << 20;
        const std::size_t size = (static_cast<std::size_t>(least) << 20) +
                                 static_cast<std::size_t>(span == 0 ? 0 : next() % span);
        content.resize(size / 8 * 8);
        for (std::size_t at = 0; at < content.size(); at += 8) {
            const std::uint64_t word = next();
            std::memcpy(content.data() + at, &word, 8);
        }
        char name[32];
        std::snprintf(name, sizeof name, "big-%05ld", i);
        const std::string file = std::string(name) + ".pdf";
        const std::string tabulet = "quirebox_version = \"1.1\"\ntitle = \"Big " +
                                    std::to_string(i) + "\"\n\n[content]\nfile = \"" + file +
                                    "\"\npages = " + std::to_string(i % 60 + 1) + "\n";
        qbox_testing::write_container(folder / (std::string(name) + ".qbox"), tabulet, file,
                                      content, {.tabulet_first = i % 2 == 0});
    }
    return 0;
}

// COUNT empty files of 68-byte names that are not containers, for the peak memory of a folder
// listing: numbered ones, which share most of their bytes once sorted, or random ones, which
// share next to nothing.
int write_names(const std::filesystem::path& folder, long count, std::string_view kind) {
    constexpr std::size_t LENGTH = 68;
    std::mt19937 random(20261220);
    const std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name;
    for (long i = 0; i < count; ++i) {
        if (kind == "numbered") {
            char number[32];
            std::snprintf(number, sizeof number, "entry-%07ld-", i);
            name = number;
            name.resize(LENGTH - 4, 'x');
        } else {
            name.assign(LENGTH - 4, 'x');
            for (char& c : name) {
                c = alphabet[random() % alphabet.size()];
            }
        }
        name += ".txt";
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("engine-gen");
            return 1;
        }
        ::close(fd);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: engine-gen FOLDER COUNT [TABULET_BYTES | keys=KEYS | "
                             "names=numbered | names=random | content=MIN-MAX (MiB)]\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    long count = std::atol(argv[2]);
    std::filesystem::create_directories(folder);
    if (argc == 4 && std::string_view(argv[3]).starts_with("keys=")) {
        return write_wide(folder, count, std::atol(argv[3] + 5));
    }
    if (argc == 4 && std::string_view(argv[3]).starts_with("content=")) {
        char* dash = nullptr;
        const long least = std::strtol(argv[3] + 8, &dash, 10);
        const long most = *dash == '-' ? std::atol(dash + 1) : least;
        if (least < 0 || most < least) {
            std::fprintf(stderr, "engine-gen: content=MIN-MAX in MiB\n");
            return 2;
        }
        return write_content(folder, count, least, most);
    }
    if (argc == 4 && std::string_view(argv[3]).starts_with("names=")) {
        const std::string_view kind = argv[3] + 6;
        if (kind != "numbered" && kind != "random") {
            std::fprintf(stderr, "engine-gen: names=numbered or names=random\n");
            return 2;
        }
        return write_names(folder, count, kind);
    }
    if (argc == 4) {
        return write_big(folder, count, std::atol(argv[3]));
    }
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

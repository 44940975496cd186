// Reading the Tabulet of 20,000 small containers, side by side with two references in one run:
//   floor   list the folder, open each file, read its last min(size, 65557) bytes, close
//   qbox    list the folder, open each file, read_tabulet (structure checks, ZIP, TOML parse)
//   libzip  list the folder, zip_open each file, read the Tabulet member, close; and the same
//           followed by tomldoc::parse, which is the work read_tabulet does
// and in-memory parts of that work, which with the floor bound what read_tabulet can cost:
//   decode   libdeflate's whole-buffer decoder and CRC-32, which read_tabulet uses, over the
//            same Tabulets deflated up front
//   inflate  the same with zlib's streaming inflate and CRC-32, for comparison
//   parse    tomldoc::parse of the same Tabulet texts
// The folder is generated once (a 1 KiB Tabulet, deflated, and 2-6 KiB of stored content each).
//
//     bench-qbox [FOLDER] [ROUNDS]     default folder: bench-qbox-data beside the binary
#include "qbox/container.hpp"
#include "qbox_testing/zip_builder.hpp"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int CONTAINERS = 20000;

std::string tabulet_for(int i) {
    std::string more = "title = \"Quarterly statement " + std::to_string(i) + "\"\n";
    more += "pages = " + std::to_string(1 + i % 97) + "\n";
    more += "tags = [\"finance\", \"statement\", \"" + std::string(i % 3 ? "archived" : "urgent") +
            "\"]\n";
    more += "created = 2025-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) +
            "T10:2" + std::to_string(i % 10) + ":00Z\n";
    more += "amount = " + std::to_string(100 + i % 9000) + ".25\n";
    more += "\n[author]\nname = \"Clerk " + std::to_string(i % 50) +
            "\"\nemail = \"clerk@example.org\"\n";
    more += "\n[[history]]\nat = 2025-01-02\nnote = \"received and filed by the front desk\"\n";
    more += "\n[[history]]\nat = 2025-01-09\nnote = \"checked against the ledger\"\n";
    std::string text = qbox_testing::tabulet_text("statement.pdf", more);
    // Pad with a comment block to about 1 KiB.
    while (text.size() < 1024) {
        text += "# notes: nothing further recorded for this statement at this time\n";
    }
    return text;
}

void generate(const std::filesystem::path& folder) {
    const auto marker = folder / ".complete";
    if (std::filesystem::exists(marker)) {
        return;
    }
    std::fprintf(stderr, "generating %d containers in %s ...\n", CONTAINERS, folder.c_str());
    std::filesystem::create_directories(folder);
    std::string content;
    std::uint32_t x = 7;
    for (int i = 0; i < CONTAINERS; ++i) {
        content.resize(2048 + static_cast<std::size_t>(i % 4096));
        for (char& c : content) {
            x = x * 1664525 + 1013904223;
            c = static_cast<char>(x >> 24);
        }
        char name[32];
        std::snprintf(name, sizeof name, "c%05d.qbox", i);
        qbox_testing::write_container(folder / name, tabulet_for(i), "statement.pdf", content);
    }
    qbox_testing::write_file(marker, "");
}

std::vector<std::filesystem::path> list(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".qbox") {
            out.push_back(entry.path());
        }
    }
    return out;
}

// Each pass lists the folder itself, as the scan does.
std::size_t floor_pass(const std::filesystem::path& folder) {
    std::size_t total = 0;
    std::vector<char> buffer(65557);
    for (const auto& path : list(folder)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat st {};
        ::fstat(fd, &st);
        const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(st.st_size), 65557);
        const ssize_t got = ::pread(fd, buffer.data(), want, st.st_size - static_cast<off_t>(want));
        total += got > 0 ? static_cast<std::size_t>(got) : 0;
        ::close(fd);
    }
    return total;
}

std::size_t qbox_pass(const std::filesystem::path& folder) {
    std::size_t ok = 0;
    for (const auto& path : list(folder)) {
        auto file = qbox::File::open(path);
        if (!file) {
            continue;
        }
        auto document = qbox::read_tabulet(std::move(*file), qbox::TABULET_LIMIT);
        ok += document.has_value() ? 1 : 0;
    }
    return ok;
}

std::size_t libzip_pass(const std::filesystem::path& folder, bool parse) {
    std::size_t ok = 0;
    std::vector<char> buffer(1 << 20);
    for (const auto& path : list(folder)) {
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
        if (archive == nullptr) {
            continue;
        }
        zip_file_t* member = zip_fopen(archive, "quirebox.tabulet.toml", 0);
        if (member != nullptr) {
            zip_int64_t got = zip_fread(member, buffer.data(), buffer.size());
            if (parse && got > 0) {
                ok += tomldoc::parse(std::string_view(buffer.data(), static_cast<std::size_t>(got)))
                              .has_value()
                          ? 1
                          : 0;
            } else {
                ok += got > 0 ? 1 : 0;
            }
            zip_fclose(member);
        }
        zip_discard(archive);
    }
    return ok;
}

// The TOML parse alone, over the same Tabulet texts held in memory: the part of read_tabulet
// that belongs to the document model rather than to the container.
std::size_t parse_pass(const std::vector<std::string>& texts) {
    std::size_t ok = 0;
    for (const auto& text : texts) {
        ok += tomldoc::parse(text).has_value() ? 1 : 0;
    }
    return ok;
}

// Inflating alone, over the same Tabulets deflated up front as the containers hold them: one
// inflater reset per member, all input at hand and room to spare in the output, so zlib can
// take its fast path for the whole member, then the CRC-32 a reader checks.
struct Deflated {
    std::string data;
    std::size_t size = 0;
    std::uint32_t crc = 0;
};

std::size_t inflate_pass(z_stream& stream, const std::vector<Deflated>& members,
                         std::vector<unsigned char>& out) {
    std::size_t ok = 0;
    for (const auto& member : members) {
        inflateReset(&stream);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data.data()));
        stream.avail_in = static_cast<uInt>(member.data.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&stream, Z_FINISH);
        const std::size_t produced = out.size() - stream.avail_out;
        const auto crc = static_cast<std::uint32_t>(crc32_z(0, out.data(), produced));
        ok += rc == Z_STREAM_END && produced == member.size && crc == member.crc ? 1 : 0;
    }
    return ok;
}

// The same with libdeflate's whole-buffer decoder and its CRC-32, as read_tabulet decodes a
// Tabulet.
std::size_t libdeflate_pass(libdeflate_decompressor* decompressor,
                            const std::vector<Deflated>& members, std::vector<unsigned char>& out) {
    std::size_t ok = 0;
    for (const auto& member : members) {
        std::size_t produced = 0;
        const auto rc =
            libdeflate_deflate_decompress(decompressor, member.data.data(), member.data.size(),
                                          out.data(), out.size(), &produced);
        const std::uint32_t crc =
            rc == LIBDEFLATE_SUCCESS ? libdeflate_crc32(0, out.data(), produced) : 0;
        ok += rc == LIBDEFLATE_SUCCESS && produced == member.size && crc == member.crc ? 1 : 0;
    }
    return ok;
}

template <class F> double seconds(F&& pass, std::size_t& result) {
    const auto start = std::chrono::steady_clock::now();
    result = pass();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1])
                 : std::filesystem::path(argv[0]).parent_path() / "bench-qbox-data";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    generate(folder);

    std::size_t result = 0;
    seconds([&] { return floor_pass(folder); }, result); // warm the cache
    std::vector<std::string> texts;
    for (int i = 0; i < CONTAINERS; ++i) {
        texts.push_back(tabulet_for(i));
    }
    std::vector<Deflated> deflated;
    std::size_t largest = 0;
    for (const auto& text : texts) {
        deflated.push_back({qbox_testing::deflate(text), text.size(), qbox_testing::crc32(text)});
        largest = std::max(largest, text.size());
    }
    std::vector<unsigned char> inflated(largest + 4096);
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) {
        return 1;
    }
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr) {
        return 1;
    }
    std::vector<double> floor_times, qbox_times, libzip_times, libzip_parse_times, parse_times,
        inflate_times, decode_times;
    std::size_t inflate_ok = 0, decode_ok = 0;
    std::size_t qbox_ok = 0, libzip_ok = 0;
    for (int round = 0; round < rounds; ++round) {
        floor_times.push_back(seconds([&] { return floor_pass(folder); }, result));
        qbox_times.push_back(seconds([&] { return qbox_pass(folder); }, qbox_ok));
        libzip_times.push_back(seconds([&] { return libzip_pass(folder, false); }, libzip_ok));
        libzip_parse_times.push_back(seconds([&] { return libzip_pass(folder, true); }, result));
        parse_times.push_back(seconds([&] { return parse_pass(texts); }, result));
        inflate_times.push_back(
            seconds([&] { return inflate_pass(stream, deflated, inflated); }, inflate_ok));
        decode_times.push_back(
            seconds([&] { return libdeflate_pass(decompressor, deflated, inflated); }, decode_ok));
    }
    libdeflate_free_decompressor(decompressor);
    inflateEnd(&stream);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double f = median(floor_times), q = median(qbox_times), z = median(libzip_times);
    const double p = median(parse_times), zp = median(libzip_parse_times);
    const double in = median(inflate_times), de = median(decode_times), bound = f + de + p;
    std::printf("containers: %d, rounds: %d (median)\n", CONTAINERS, rounds);
    std::printf("floor  (list, open, read end window, close): %.3f s  1.00x\n", f);
    std::printf("qbox   read_tabulet (with TOML parse):       %.3f s  %.2fx floor  (%zu read)\n", q,
                q / f, qbox_ok);
    std::printf("libzip open + read Tabulet member:           %.3f s  %.2fx floor  (%zu read)\n", z,
                z / f, libzip_ok);
    std::printf("libzip + tomldoc::parse (same work as qbox): %.3f s  %.2fx floor\n", zp, zp / f);
    std::printf("  of which tomldoc::parse alone:             %.3f s\n", p);
    std::printf("  qbox without the parse:                    %.3f s  %.2fx floor\n", q - p,
                (q - p) / f);
    std::printf("decode alone (libdeflate + crc32, memory):   %.3f s  %.2fx floor  (%zu ok)\n", de,
                de / f, decode_ok);
    std::printf("inflate alone (zlib inflate + crc32, memory): %.3f s  %.2fx floor  (%zu ok)\n", in,
                in / f, inflate_ok);
    std::printf("parse alone (tomldoc::parse, memory):        %.3f s  %.2fx floor\n", p, p / f);
    std::printf(
        "lower bound (floor + decode + parse):        %.3f s  %.2fx floor  qbox / bound: %.2f\n",
        bound, bound / f, q / bound);
    std::printf("qbox / libzip: %.2f   qbox / (libzip + parse): %.2f\n", q / z, q / zp);
    return qbox_ok == static_cast<std::size_t>(CONTAINERS) &&
                   inflate_ok == static_cast<std::size_t>(CONTAINERS) &&
                   decode_ok == static_cast<std::size_t>(CONTAINERS)
               ? 0
               : 1;
}

// The read floor of a scan: list the folder, and for each plain file (as the listing says) open
// it, seek to its end to learn its length, read its last 64 KiB (where a ZIP archive keeps its
// directory) and close it. No parsing at all: whatever a real scan costs above this is the price
// of reading the archive and evaluating the query. With THREADS above 1 the files are shared out
// among that many threads, each taking the next unread one: the most a parallel scan could get
// from the storage.
//
// With --list it is the floor of a listing instead: the folder's entries and nothing else.
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The listing floor, `engine-floor --list FOLDER`: the folder's entries read with getdents64
// and nothing else, the names ending in ".qbox" counted. No file is looked at.
int list_only(const char* folder) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::perror("open");
        return 1;
    }
    std::vector<char> buffer(1 << 16);
    unsigned long entries = 0, candidates = 0;
    for (;;) {
        const long got = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (got < 0) {
            std::perror("getdents64");
            return 1;
        }
        if (got == 0) {
            break;
        }
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            const std::string_view name = entry->d_name;
            ++entries;
            candidates += name.size() > 5 && name.ends_with(".qbox");
            at += entry->d_reclen;
        }
    }
    ::close(fd);
    std::printf("%lu entries, %lu candidates\n", entries, candidates);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--list") {
        return list_only(argv[2]);
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: engine-floor FOLDER [THREADS] | engine-floor --list FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    const int threads = argc == 3 ? std::max(1, std::atoi(argv[2])) : 1;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        std::perror("opendir");
        return 1;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." &&
            (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN)) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    std::atomic<std::size_t> next{0};
    std::atomic<unsigned long> bytes{0}, files{0};
    const auto read_files = [&] {
        std::vector<char> buffer(65536);
        for (std::size_t i = next++; i < names.size(); i = next++) {
            std::string path = folder + "/" + names[i];
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            off_t size = ::lseek(fd, 0, SEEK_END);
            off_t start = size > 65536 ? size - 65536 : 0;
            ssize_t n = ::pread(fd, buffer.data(), static_cast<size_t>(size - start), start);
            ::close(fd);
            if (n > 0) {
                bytes += static_cast<unsigned long>(n);
            }
            ++files;
        }
    };
    if (threads == 1) {
        read_files();
    } else {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back(read_files);
        }
        for (std::thread& thread : pool) {
            thread.join();
        }
    }
    std::printf("%lu files, %lu bytes\n", files.load(), bytes.load());
    return 0;
}

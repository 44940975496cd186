// A read-only FUSE passthrough that answers every operation after a fixed delay, for the engine
// benchmark's slow storage: a network or FUSE file system whose operations each take about a
// millisecond, where a scan is bound by how many reads wait side by side. Nothing is cached
// across operations: entries and attributes expire at once, and each open drops the pages the
// kernel holds of the file.
//
// usage: latency-fs DELAY_MICROSECONDS SOURCE MOUNTPOINT [FUSE OPTIONS ...]
// (for example -f to stay in the foreground, -o max_threads=256); unmount with fusermount3 -u.
#define FUSE_USE_VERSION 31

#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

int source_fd = -1;
std::chrono::microseconds delay{0};

void wait() {
    std::this_thread::sleep_for(delay);
}

// The path FUSE gives starts with '/'; relative to the source folder it is the rest, or ".".
const char* relative(const char* path) {
    return path[1] == '\0' ? "." : path + 1;
}

void* init(fuse_conn_info*, fuse_config* config) {
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->kernel_cache = 0;
    return nullptr;
}

int getattr(const char* path, struct stat* meta, fuse_file_info*) {
    wait();
    return ::fstatat(source_fd, relative(path), meta, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int readdir(const char* path, void* out, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    wait();
    const int fd = ::openat(source_fd, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        return -error;
    }
    while (dirent* entry = ::readdir(dir)) {
        struct stat meta {};
        meta.st_ino = entry->d_ino;
        meta.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(out, entry->d_name, &meta, 0, fuse_fill_dir_flags{}) != 0) {
            break;
        }
    }
    ::closedir(dir);
    return 0;
}

int open(const char* path, fuse_file_info* info) {
    wait();
    if ((info->flags & O_ACCMODE) != O_RDONLY) {
        return -EROFS;
    }
    const int fd = ::openat(source_fd, relative(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    info->fh = static_cast<std::uint64_t>(fd);
    info->keep_cache = 0;
    return 0;
}

int read(const char*, char* out, size_t size, off_t offset, fuse_file_info* info) {
    wait();
    const ssize_t got = ::pread(static_cast<int>(info->fh), out, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int release(const char*, fuse_file_info* info) {
    ::close(static_cast<int>(info->fh));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: latency-fs DELAY_MICROSECONDS SOURCE MOUNTPOINT [FUSE OPTIONS "
                             "...]\n");
        return 2;
    }
    delay = std::chrono::microseconds(std::atol(argv[1]));
    source_fd = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source_fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    fuse_operations operations{};
    operations.init = init;
    operations.getattr = getattr;
    operations.readdir = readdir;
    operations.open = open;
    operations.read = read;
    operations.release = release;
    std::vector<char*> args{argv[0]};
    for (int i = 3; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    return fuse_main(static_cast<int>(args.size()), args.data(), &operations, nullptr);
}

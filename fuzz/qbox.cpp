// Arbitrary bytes as a container file: read_tabulet and open_container must give a document, a
// container or a ContainerError, and reading an opened container's content member must end.
#include "qbox/container.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

qbox::File file_of(const std::uint8_t* data, std::size_t size) {
    static const int fd = [] {
        const int created = ::memfd_create("qbox-fuzz", MFD_CLOEXEC);
        if (created < 0) {
            std::abort();
        }
        return created;
    }();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    const int copy = ::dup(fd);
    if (copy < 0) {
        std::abort();
    }
    return qbox::File(copy);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::uint64_t limit : {qbox::TABULET_LIMIT, std::uint64_t{64}}) {
        auto document = qbox::read_tabulet(file_of(data, size), limit);
        if (!document) {
            (void)document.error().text();
        }
    }
    auto container = qbox::open_container(file_of(data, size));
    if (!container) {
        (void)container.error().text();
        return 0;
    }
    (void)qbox::display_member_name(container->content_file);
    if (container->content_index) {
        auto reader = container->archive.open_member(*container->content_index, true);
        if (reader) {
            std::byte chunk[8192];
            for (;;) {
                auto got = reader->read(chunk);
                if (!got || *got == 0) {
                    break;
                }
            }
        }
    }
    return 0;
}

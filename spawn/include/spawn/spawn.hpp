// Child processes for the helper programs the window starts: the desktop's opener and the
// folder choosers. Every child is started the same way: looked up on PATH and run directly,
// never through a shell; standard input from /dev/null; standard output on a pipe when the
// caller reads it, else shared with this program, and standard error shared; none of this
// program's other descriptors (display connection, bus sockets, pipes), which a child that
// lives for hours would otherwise keep open; an empty signal mask and SIGPIPE at its default,
// whatever this program's threads block or ignore.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <system_error>
#include <vector>

namespace spawn {

struct Child {
    pid_t pid = -1;
    int output = -1; // the read end of the child's standard output, or -1; the caller closes it
};

// Starts `argv` (argv[0] looked up on PATH). Fails with posix_spawnp's error (ENOENT when the
// program is not installed) or pipe2's.
[[nodiscard]] std::expected<Child, std::error_code> start(const std::vector<std::string>& argv,
                                                          bool read_output = false);

// Reads `fd` to its end (EINTR retried) and closes it.
std::string read_all(int fd);

// Blocks until the child has ended, without collecting it: its pid stays taken, so a signal
// sent to it meanwhile cannot reach another process.
void wait_ended(pid_t pid);

// Blocks until the child has ended and collects it; its wait status.
int collect(pid_t pid);

} // namespace spawn

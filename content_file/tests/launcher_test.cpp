// The real launcher against fake xdg-open scripts placed first on PATH.
#include "content_file/launcher.hpp"

#include "content_file_testing/support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using content_file_testing::ScopedEnv;
using content_file_testing::ScratchFolder;

struct Case {
    const char* what;
    std::string script; // body of the fake xdg-open; "" writes no script at all
    // The exact text the failure must give; nullopt means the call has to succeed.
    std::optional<std::string> error;
};

TEST(Launcher, ReportsHowTheOpenerEndedWithinTheGraceTime) {
    // The 0.2 s case shows that the call waits for an exit status and does not report success as
    // soon as the program has started. In the killed case $$ is the script's own process id, so it
    // ends itself with SIGTERM, signal 15.
    const Case cases[] = {
        {"succeeds", "exit 0", std::nullopt},
        {"fails quickly", "exit 3", "xdg-open exited with status 3"},
        {"fails after a moment", "sleep 0.2; exit 4", "xdg-open exited with status 4"},
        {"is killed", "kill -TERM $$", "xdg-open was ended by signal 15 (Terminated)"},
        {"is not installed", "", "cannot start xdg-open: No such file or directory"},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        if (!c.script.empty()) {
            content_file_testing::write_script(scratch.path() / "bin", "xdg-open", c.script);
        }
        // Without a script the system folders stay out too: a real xdg-open may be installed.
        ScopedEnv path("PATH", c.script.empty()
                                   ? (scratch.path() / "bin").string()
                                   : content_file_testing::path_with(scratch.path() / "bin"));
        content_file::OpenerReaper reaper;
        auto result =
            content_file::open_with_default_application(scratch.path() / "file.pdf", reaper);
        if (c.error) {
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error().text(), *c.error) << c.what;
        } else {
            // The streamed part runs only when the check fails, so error() is not called on a
            // result that holds a value.
            EXPECT_TRUE(result) << c.what << ": " << result.error().text();
        }
    }
}

TEST(Launcher, PassesThePathAsOneArgumentWithoutAShellOrTheWindowsDescriptors) {
    ScratchFolder scratch;
    std::filesystem::path seen = scratch.path() / "seen";
    // A descriptor the program forgot to mark close-on-exec, like a library's socket.
    int pipe_ends[2];
    // pipe sets no close-on-exec flag, so a plain fork and exec would pass both ends on to the
    // opener.
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // The script records four things: the number of arguments, the first of them, whether the
    // pipe's write end is open in its own process, and whether standard input yields a line. At
    // end of input read fails, which gives "no-input".
    content_file_testing::write_script(
        scratch.path() / "bin", "xdg-open",
        "{ echo \"$#\"; echo \"$1\"; [ -e /proc/$$/fd/" + std::to_string(pipe_ends[1]) +
            " ] && echo leaked || echo closed; read line && echo input "
            "|| echo no-input; } > '" +
            seen.string() + "'");
    ScopedEnv path("PATH", content_file_testing::path_with(scratch.path() / "bin"));
    // A shell would split this name at the spaces and the semicolon, run the $(...) part and drop
    // the quotes. Passed straight to exec it is one plain argument.
    std::filesystem::path file = scratch.path() / "a b; $(touch pwned) 'q'.pdf";
    content_file::OpenerReaper reaper;
    auto result = content_file::open_with_default_application(file, reaper);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    ASSERT_TRUE(result) << result.error().text();
    // The leading 1 rules out a split name, and the second line must equal the path byte for byte.
    EXPECT_EQ(content_file_testing::read_text(seen),
              "1\n" + file.string() + "\nclosed\nno-input\n");
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "pwned"));
}

// Signal 0 delivers nothing and just asks whether the id exists. errno is looked at only after
// kill has failed, since a success leaves it unset.
bool process_gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(Launcher, ReturnsPromptlyFromAnOpenerThatKeepsRunningAndCollectsItLater) {
    ScratchFolder scratch;
    std::filesystem::path pid_file = scratch.path() / "pid";
    content_file_testing::write_script(scratch.path() / "bin", "xdg-open",
                                       "echo $$ > '" + pid_file.string() + "'; exec sleep 30");
    ScopedEnv path("PATH", content_file_testing::path_with(scratch.path() / "bin"));

    content_file::OpenerReaper reaper;
    auto started = std::chrono::steady_clock::now();
    // The opener outlives the 300 ms, which counts as a success; from there on collecting it is
    // the reaper's work.
    auto result = content_file::open_with_default_application(
        scratch.path() / "file.pdf", {.command = "xdg-open", .grace = 300ms}, reaper);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_LT(waited, 10s); // far below the opener's 30 s

    pid_t pid = std::stoi(content_file_testing::read_text(pid_file));
    // Still alive after the call returned, so the launcher did not end the opener when the grace
    // time ran out.
    ASSERT_FALSE(process_gone(pid));
    ::kill(pid, SIGTERM);
    // A zombie still answers kill(pid, 0); only a collected child is gone.
    for (int i = 0; i < 1000 && !process_gone(pid); ++i) {
        // At most 1000 rounds of 10 ms, about 10 s, for the reaper to notice the exit.
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(process_gone(pid)) << "the ended opener was not collected";
}

// An opener that stays, as many do: it writes its pid to `pid_file` and sleeps.
void write_staying_opener(const ScratchFolder& scratch, const std::filesystem::path& pid_file) {
    // exec puts sleep in the shell's place under the same process id, so a signal to the recorded
    // id ends the sleep itself and leaves no child behind.
    content_file_testing::write_script(scratch.path() / "bin", "xdg-open",
                                       "echo $$ > '" + pid_file.string() + "'; exec sleep 30");
}

// The call may return before the script has written its id. A file that is missing or still empty
// reads as "", so both are waited out for about 10 s; after that stoi throws on the empty text.
pid_t read_pid(const std::filesystem::path& pid_file) {
    for (int i = 0; i < 1000 && content_file_testing::read_text(pid_file).empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return std::stoi(content_file_testing::read_text(pid_file));
}

TEST(Launcher, AStopRequestEndsTheWatchAndTheReaperStillCollectsTheOpener) {
    ScratchFolder scratch;
    std::filesystem::path pid_file = scratch.path() / "pid";
    write_staying_opener(scratch, pid_file);
    ScopedEnv path("PATH", content_file_testing::path_with(scratch.path() / "bin"));
    content_file::OpenerReaper reaper;
    std::stop_source stop;
    // Declared after stop, so it is joined before the stop source it refers to is destroyed.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    // With a grace time of 60 s and an opener that sleeps for 30 s, an early return can only come
    // from the stop request at about 100 ms. The stop is no failure: the opener did start.
    auto result = content_file::open_with_default_application(scratch.path() / "file.pdf",
                                                              {.command = "xdg-open", .grace = 60s},
                                                              reaper, stop.get_token());
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(reaper.pending(), 1u) << "handed over, not waited for";

    ::kill(read_pid(pid_file), SIGTERM);
    // The count falls to 0 once the reaper has collected the child; until then the ended opener is
    // a zombie.
    for (int i = 0; i < 1000 && reaper.pending() > 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(reaper.pending(), 0u) << "the ended opener was not collected";
}

TEST(Launcher, ADroppedReaperEndsItsThreadAndLeavesARunningOpenerAlone) {
    ScratchFolder scratch;
    std::filesystem::path pid_file = scratch.path() / "pid";
    write_staying_opener(scratch, pid_file);
    ScopedEnv path("PATH", content_file_testing::path_with(scratch.path() / "bin"));
    pid_t pid = -1;
    {
        // The inner scope destroys the reaper while the opener still sleeps. If that ended the
        // opener, or waited out its 30 s and collected it, the check for a live process after the
        // scope would fail.
        content_file::OpenerReaper reaper;
        auto result = content_file::open_with_default_application(
            scratch.path() / "file.pdf", {.command = "xdg-open", .grace = 100ms}, reaper);
        ASSERT_TRUE(result) << result.error().text();
        pid = read_pid(pid_file);
    }
    // Nobody collects it any more: this test can, once it has ended.
    ASSERT_FALSE(process_gone(pid));
    ::kill(pid, SIGTERM);
    int status = 0;
    // waitpid gives the id back only for a child of this process that nobody has collected, so
    // this also shows that the dropped reaper left it alone. It blocks until the SIGTERM has taken
    // effect.
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
}

} // namespace

// A fake zenity on PATH for the folder chooser tests. It logs its arguments, waits until the
// test lets it answer, then prints the answer and exits with the status given. No session
// bus is reachable, so the portal is passed over at once.
#pragma once

#include "run_fixture.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace app_test {

class FakeChooser {
  public:
    // `install` false leaves PATH without any chooser program.
    explicit FakeChooser(bool install = true) {
        bin_ = scratch_.path() / "bin";
        std::filesystem::create_directories(bin_);
        if (install) {
            std::ofstream script(bin_ / "zenity");
            script << "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                   << "dir='" << scratch_.path().string() << "'\n"
                   << "echo $$ > \"$dir/pid\"\n"
                   << "printf '%s\\n' \"$@\" >> \"$dir/calls\"\n"
                   << "echo --- >> \"$dir/calls\"\n"
                   << "while [ ! -e \"$dir/go\" ]; do sleep 0.01; done\n"
                   << "rm -f \"$dir/go\"\n"
                   << "cat \"$dir/answer\"\n"
                   << "exit $(cat \"$dir/status\")\n";
            script.close();
            std::filesystem::permissions(bin_ / "zenity", std::filesystem::perms::owner_all);
        }
        old_path_ = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", bin_.c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("DISPLAY");
        setenv("XDG_RUNTIME_DIR", (scratch_.path() / "no-runtime").c_str(), 1);
    }
    ~FakeChooser() { setenv("PATH", old_path_.c_str(), 1); }

    // Lets the fake answer `text` with exit `status`.
    void answer(const std::string& text, int status) const {
        std::ofstream(scratch_.path() / "answer") << text;
        std::ofstream(scratch_.path() / "status") << status;
        std::ofstream(scratch_.path() / "go") << "";
    }

    // Each call's arguments, one list per call.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> out(1);
        std::ifstream in(scratch_.path() / "calls");
        std::string line;
        while (std::getline(in, line)) {
            if (line == "---") {
                out.emplace_back();
            } else {
                out.back().push_back(line);
            }
        }
        out.pop_back();
        return out;
    }

    // The process id of the fake started last.
    pid_t pid() const {
        pid_t pid = -1;
        std::ifstream(scratch_.path() / "pid") >> pid;
        return pid;
    }

    // The folder on PATH the fake lives in.
    const std::filesystem::path& bin() const { return bin_; }

    // Waits until the fake has been started `n` times.
    bool wait_for_calls(std::size_t n) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (calls().size() >= n) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

  private:
    Scratch scratch_;
    std::filesystem::path bin_;
    std::string old_path_;
};

// Draws frames until the chooser's answer has been taken.
inline bool take_chooser_answer(Window& window) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        window.settle();
        if (!window.app->state.folder_chooser) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace app_test

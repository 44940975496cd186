// Folders of containers for the window's run tests, and a window that waits for its run.
#pragma once

#include "first_frame.hpp"

#include "qbox_testing/zip_builder.hpp"
#include "scratch/scratch.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace app_test {

class Scratch {
  public:
    const std::filesystem::path& path() const { return folder_.path(); }

    // A container whose Tabulet is the version, the content table and `more` (TOML lines).
    void container(const std::string& name, const std::string& more = {}) const {
        qbox_testing::Archive archive;
        std::string tabulet =
            "quirebox_version = \"1.1\"\n" + more + "\n[content]\nfile = \"c.pdf\"\n";
        archive.members.push_back({.name = "quirebox.tabulet.toml", .data = tabulet});
        archive.members.push_back({.name = "c.pdf", .data = "%PDF-1.4 test"});
        write(name, archive.bytes());
    }
    void write(const std::string& name, const std::string& bytes) const {
        folder_.write(name, bytes);
    }

  private:
    scratch::Folder folder_{"qq-run"};
};

// Draws frames until the run has ended (the worker sends from its own thread).
inline void finish_run(Window& window) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        window.settle();
        const auto& run = window.app->state.run;
        if (!run || !run->receiver) {
            window.settle();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Draws frames until the selected row's container has been read and an open action has ended
// (both happen on workers).
inline void finish_work(Window& window) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app::work_pending(window.app->state) && std::chrono::steady_clock::now() < until) {
        window.settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    window.settle();
}

inline std::vector<std::string> cells(const gui::testing::Harness& ui) {
    std::vector<std::string> out;
    for (const auto& r : ui.widgets()) {
        if (r.kind == gui::WidgetKind::Selectable) {
            out.push_back(r.text);
        }
    }
    return out;
}

} // namespace app_test

// Start-up: the language, the command line, the window options and the app creator.
#pragma once

#include "app/state.hpp"
#include "desktop/system_theme.hpp"
#include "gui/shell.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace app {

// Chooses the language from the environment and installs the built-in catalogues for it.
// Call once, on the main thread, before any other thread exists.
void choose_language();

// What the command line asks for. The first argument after the program name decides: an
// option, "--" (the next argument, if any, is the start folder even when it starts with "-"), or
// the start folder; the arguments after it are ignored. The start folder is opened as a drop is
// (see QuireboxApp::open_path): a folder, or a container file, as a file manager passes one that
// is opened with the program.
struct StartWindow {
    std::optional<std::string> start_folder;
};
struct ShowHelp {};    // -h, --help
struct ShowVersion {}; // --version
struct WrongUsage {
    std::string message; // "unknown option --bogus"
};
using Command = std::variant<StartWindow, ShowHelp, ShowVersion, WrongUsage>;
Command read_command_line(std::span<const char* const> args);

// The usage line and the whole --help text (which starts with it).
extern const std::string_view USAGE;
extern const std::string_view HELP;

gui::WindowOptions window_options();

// The window's icon: a 48 px PNG made from the program's SVG icon at build time.
std::span<const unsigned char> window_icon_png();

// The toolkit's application object: the state and the frame function over it, and the
// colour-scheme follower. Destroying it stops and joins every thread the window started.
class QuireboxApp final : public gui::Application {
  public:
    explicit QuireboxApp(gui::GuiHandle gui) : gui_(std::move(gui)) {
        state.repaint = [gui = gui_] {
            if (gui) {
                gui->request_repaint();
            }
        };
    }
    void frame() override;
    void dropped(const std::string& path) override { open_path(path); }
    // True once quit() was called: the window then closes after the frame.
    bool should_close() const override { return quit_->load(); }
    // Closes the window after the next frame; the flag may be set from any thread, and
    // outlives the app (a signal's watcher may still hold it).
    std::shared_ptr<std::atomic<bool>> quit_flag() const { return quit_; }
    // Sets the folder `path` names as drop_path does; a container file's row is then selected
    // once its run has sent it, unless a row was selected before or the run ends without it.
    void open_path(const std::filesystem::path& path);
    AppState state;
    // Follows the desktop's light or dark preference; started by create_app.
    std::optional<desktop::ColourSchemeFollower> theme;

  private:
    // The container open_path named, by its name in the folder, and the run it is awaited from.
    struct WantedRow {
        std::filesystem::path file;
        std::uint64_t run_serial = 0;
        std::size_t rows_seen = 0; // the run's rows already looked at
    };
    void select_wanted_row();
    gui::GuiHandle gui_;
    std::optional<WantedRow> wanted_;
    std::shared_ptr<std::atomic<bool>> quit_ = std::make_shared<std::atomic<bool>>(false);
};

// Called by the shell once the window exists.
std::unique_ptr<QuireboxApp> create_app(const gui::CreationContext& context,
                                        const std::optional<std::string>& start_folder);

// The whole program; returns the process's exit status.
int run(std::span<const char* const> args);

} // namespace app

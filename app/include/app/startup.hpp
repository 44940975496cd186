// Start-up: the language, the command line, the window options and the app creator.
#pragma once

#include "app/state.hpp"
#include "desktop/system_theme.hpp"
#include "gui/shell.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace app {

// Chooses the language from the environment and installs the built-in catalogues for it.
// Call once, on the main thread, before any other thread exists.
void choose_language();

// The first argument after the program name, if any; the rest are ignored and nothing is
// taken for an option.
std::optional<std::string> start_folder_argument(std::span<const char* const> args);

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
    void frame() override { app::frame(state, gui_); }
    void dropped(const std::string& path) override { drop_path(state, path, gui_); }
    AppState state;
    // Follows the desktop's light or dark preference; started by create_app.
    std::optional<desktop::ColourSchemeFollower> theme;

  private:
    gui::GuiHandle gui_;
};

// Called by the shell once the window exists.
std::unique_ptr<QuireboxApp> create_app(const gui::CreationContext& context,
                                        const std::optional<std::string>& start_folder);

// The whole program; returns the process's exit status.
int run(std::span<const char* const> args);

} // namespace app

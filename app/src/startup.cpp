// The program's start-up sequence: language, command line, window, app creator.
#include "app/startup.hpp"

#include "app/container_file.hpp"
#include "app/quit_signals.hpp"

#include "app_text/app_text.hpp"
#include "content_file/open_content.hpp"
#include "content_file/temp_dir.hpp"
#include "desktop/system_theme.hpp"
#include "glossa/glossa.hpp"
#include "overloaded/overloaded.hpp"
#include "tabulet/catalogue.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace app {

void choose_language() {
    std::optional<std::string> language = glossa::detect_language();
    if (!language) {
        return;
    }
    // Each installation picks its own best entry; which one it took is of no further use.
    glossa::install_catalogue(app_text::slot(), app_text::built_in(), *language);
    glossa::install_catalogue(tabulet_core::catalogue_slot(), tabulet::built_in_catalogues(),
                              *language);
}

const std::string_view USAGE = "usage: quirebox-query [--] [FOLDER | CONTAINER]\n";
const std::string_view HELP =
    "usage: quirebox-query [--] [FOLDER | CONTAINER]\n"
    "Searches folders of Quirebox containers with boxql queries, in a window.\n"
    "\n"
    "  FOLDER        open this folder and run select * over it (without subfolders)\n"
    "  CONTAINER     open the container's folder and select its row once it is found\n"
    "  --            what follows is FOLDER or CONTAINER, even when it starts with -\n"
    "  -h, --help    show this text and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "The window needs X11 (DISPLAY) or Wayland (WAYLAND_DISPLAY); SDL_VIDEODRIVER names\n"
    "another of SDL's video drivers explicitly.\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 when it could not be opened or the\n"
    "window system failed (the reason on standard error), 2 for a wrong option.\n";

Command read_command_line(std::span<const char* const> args) {
    if (args.size() < 2 || args[1] == nullptr) {
        return StartWindow{};
    }
    const std::string_view first = args[1];
    if (first == "--help" || first == "-h") {
        return ShowHelp{};
    }
    if (first == "--version") {
        return ShowVersion{};
    }
    if (first == "--") {
        if (args.size() < 3 || args[2] == nullptr) {
            return StartWindow{};
        }
        return StartWindow{std::string(args[2])};
    }
    // "-" alone is a name like any other; anything else that starts with "-" is an option.
    if (first.size() > 1 && first.front() == '-') {
        return WrongUsage{"unknown option " + std::string(first)};
    }
    return StartWindow{std::string(first)};
}

gui::WindowOptions window_options() {
    gui::WindowOptions options;
    options.app_name = "Quirebox Query";
    options.app_id = "quirebox-query";
    options.width = 1040;
    options.height = 680;
    options.min_width = 680;
    options.min_height = 420;
    options.icon_png = window_icon_png();
    return options;
}

std::unique_ptr<QuireboxApp> create_app(const gui::CreationContext& context,
                                        const std::optional<std::string>& start_folder) {
    // Dark or light from the desktop now; unknown keeps the toolkit's default theme.
    desktop::apply_colour_scheme(*context.gui, desktop::read_colour_scheme());
    auto app = std::make_unique<QuireboxApp>(context.gui);
    app->theme.emplace(context.gui);
    app->state.parent_window = context.parent_window;
    if (start_folder) {
        app->open_path(*start_folder);
    }
    return app;
}

void QuireboxApp::frame() {
    app::frame(state, gui_);
    select_wanted_row();
}

void QuireboxApp::open_path(const std::filesystem::path& path) {
    wanted_.reset();
    bool container = is_container_file(path);
    drop_path(state, path, gui_);
    if (container && state.run) {
        wanted_ = WantedRow{path.filename(), state.run_serial};
    }
}

void QuireboxApp::select_wanted_row() {
    if (!wanted_) {
        return;
    }
    if (!state.run || state.run_serial != wanted_->run_serial || state.selection) {
        wanted_.reset(); // another run, or a row the user chose
        return;
    }
    const std::vector<query::Row>& rows = state.run->rows;
    for (std::size_t i = std::min(wanted_->rows_seen, rows.size()); i < rows.size(); ++i) {
        // The container lies in the folder itself, so its row's path is its bare name.
        if (rows[i].file == wanted_->file) {
            wanted_.reset();
            select_row(state, i);
            if (gui_) {
                gui_->request_repaint(); // this frame was drawn without the selection
            }
            return;
        }
    }
    wanted_->rows_seen = rows.size();
    if (!state.run->receiver) {
        wanted_.reset(); // the run ended without it: skipped, or not matched by the query
    }
}

namespace {

// Writes `text` to standard output; 1 when it could not be written (a closed or full output).
int print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

int open_window(const std::optional<std::string>& start_folder) {
    // Before any thread exists, so that every thread started later blocks them as well.
    QuitSignals signals;
    choose_language();
    // What a run killed before it could clean up left behind; a living run's folder stays.
    content_file::remove_stale_dirs(content_file::CONTENT_DIR_PREFIX);
    auto result = gui::run_native(window_options(), [&](const gui::CreationContext& context) {
        std::unique_ptr<QuireboxApp> app = create_app(context, start_folder);
        // A hang-up, Ctrl+C, Ctrl+\ or a polite kill closes the window, which removes what the
        // window made (the private folder); the flag and the handle outlive the app.
        signals.on_quit([quit = app->quit_flag(), gui = context.gui] {
            quit->store(true);
            gui->request_repaint();
        });
        return std::unique_ptr<gui::Application>(std::move(app));
    });
    if (!result) {
        std::fprintf(stderr, "quirebox-query: %s\n", result.error().text().c_str());
        return 1;
    }
    return 0;
}

} // namespace

int run(std::span<const char* const> args) {
    return std::visit(
        overloaded::Overloaded{
            [](const ShowHelp&) { return print(HELP); },
            [](const ShowVersion&) { return print("quirebox-query " QQ_VERSION "\n"); },
            [](const WrongUsage& wrong) {
                std::fprintf(stderr, "quirebox-query: %s\n", wrong.message.c_str());
                std::fwrite(USAGE.data(), 1, USAGE.size(), stderr);
                return 2;
            },
            [](const StartWindow& start) { return open_window(start.start_folder); },
        },
        read_command_line(args));
}

} // namespace app

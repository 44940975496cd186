// The program's start-up sequence: language, command line, window, app creator.
#include "app/startup.hpp"

#include "app/container_file.hpp"

#include "app_text/app_text.hpp"
#include "desktop/system_theme.hpp"
#include "glossa/glossa.hpp"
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
    for (const auto& notice : {glossa::plural_notice(app_text::slot(), "quirebox-query"),
                               glossa::plural_notice(tabulet_core::catalogue_slot(), "tabulet")}) {
        if (notice) {
            std::fprintf(stderr, "quirebox-query: %s\n", notice->c_str());
        }
    }
}

std::optional<std::string> start_folder_argument(std::span<const char* const> args) {
    if (args.size() < 2 || args[1] == nullptr) {
        return std::nullopt;
    }
    return std::string(args[1]);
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

int run(std::span<const char* const> args) {
    choose_language();
    std::optional<std::string> start_folder = start_folder_argument(args);
    auto result = gui::run_native(window_options(), [&](const gui::CreationContext& context) {
        return std::unique_ptr<gui::Application>(create_app(context, start_folder));
    });
    if (!result) {
        std::fprintf(stderr, "quirebox-query: %s\n", result.error().text().c_str());
        return 1;
    }
    return 0;
}

} // namespace app

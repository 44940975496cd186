// The program's start-up sequence: language, command line, window, app creator.
#include "app/startup.hpp"

#include "app_text/app_text.hpp"
#include "desktop/system_theme.hpp"
#include "glossa/glossa.hpp"
#include "tabulet/catalogue.hpp"

#include <cstdio>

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
        set_folder(app->state, *start_folder, context.gui);
    }
    return app;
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

// Draws the program's first frame headless, as the window would after start-up.
#pragma once

#include "app/startup.hpp"
#include "gui/testing.hpp"

#include <cstdlib>
#include <optional>
#include <string>

namespace app_test {

// Sets the language variables as given (unset when empty) before language choice runs.
inline void set_language_environment(const char* glossa_lang, const char* lang) {
    for (const char* name : {"GLOSSA_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        unsetenv(name);
    }
    if (glossa_lang != nullptr) {
        setenv("GLOSSA_LANG", glossa_lang, 1);
    }
    if (lang != nullptr) {
        setenv("LANG", lang, 1);
    }
}

struct Window {
    gui::testing::Harness ui;
    std::unique_ptr<app::QuireboxApp> app;

    explicit Window(const std::optional<std::string>& start_folder = std::nullopt) {
        app = app::create_app(gui::CreationContext{ui.gui(), 1.0f}, start_folder);
        settle();
    }
    void draw() { app->frame(); }
    void settle() {
        ui.settle([this] { draw(); });
    }
    const gui::WidgetRecord* find(std::string_view label) const { return ui.find(label); }
};

// The texts of the first frame of a start without a folder, by panel, in the language given.
struct FirstFrameTexts {
    const char* open_folder;
    const char* recursive;
    const char* recursive_hover;
    const char* no_folder;
    const char* run;
    const char* no_query;
    const char* select_row;
    const char* choose_folder;
};

} // namespace app_test

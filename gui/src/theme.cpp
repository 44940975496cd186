// Dark and light styles and the colours named by meaning.
#include "gui/theme.hpp"

#include "gui/host.hpp"

namespace gui {

void apply_theme(ThemePreference theme) {
    ImGuiStyle& style = ImGui::GetStyle();
    if (theme == ThemePreference::Light) {
        ImGui::StyleColorsLight(&style);
    } else {
        ImGui::StyleColorsDark(&style);
    }
}

ThemePreference current_theme() {
    return Host::current().theme();
}

ImVec4 error_colour() {
    return current_theme() == ThemePreference::Light ? ImVec4(0.78f, 0.08f, 0.08f, 1.0f)
                                                     : ImVec4(1.0f, 0.42f, 0.40f, 1.0f);
}

ImVec4 weak_colour() {
    return ImGui::GetStyle().Colors[ImGuiCol_TextDisabled];
}

} // namespace gui

// The ImGui context shared by the native shell and the test harness.
#include "gui/host.hpp"

#include "gui/theme.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cassert>

namespace gui {

namespace {
constexpr float FONT_PIXELS = 15.0f;
}

Host::Host(GuiHandle gui, float scale, float pixel_density) : gui_(std::move(gui)), scale_(scale) {
    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.UserData = this;
    // The program keeps no settings: no imgui.ini, no log file.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // A blinking cursor would need a frame every half second; an idle window draws nothing.
    io.ConfigInputTextCursorBlink = false;
    fonts_ = load_fonts(*io.Fonts, FONT_PIXELS * scale_ * pixel_density);
    io.FontGlobalScale = 1.0f / pixel_density;
    apply_theme(ThemePreference::FollowSystem);
    ImGui::GetStyle().ScaleAllSizes(scale_);
}

Host::~Host() {
    if (ImGui::GetCurrentContext() == context_) {
        ImGui::SetCurrentContext(nullptr);
    }
    ImGui::DestroyContext(context_);
}

Host& Host::current() {
    auto* host = static_cast<Host*>(ImGui::GetIO().UserData);
    assert(host != nullptr);
    return *host;
}

void Host::begin_frame() {
    ImGui::SetCurrentContext(context_);
    ThemePreference wanted = gui_->theme_preference();
    if (!theme_applied_ || wanted != applied_theme_) {
        apply_theme(wanted);
        applied_theme_ = wanted;
        theme_applied_ = true;
    }
    unsettled_ = false;
    ImGui::NewFrame();
    // A click outside a focused text field lets go of the field before any widget is drawn, so
    // the click reaches the button under it at once. ImGui would let go only when it draws the
    // field, and an item drawn before the field would lose the click.
    ImGuiContext& g = *context_;
    const ImGuiIO& io = g.IO;
    if (active_field_ != 0 && g.ActiveId == active_field_ &&
        (io.MouseClicked[0] || io.MouseClicked[1] || io.MouseClicked[2]) &&
        !ImRect(active_field_min_, active_field_max_).Contains(io.MousePos)) {
        ImGui::ClearActiveID();
    }
    active_field_ = 0;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    layout_.min = viewport->WorkPos;
    layout_.max = ImVec2(viewport->WorkPos.x + viewport->WorkSize.x,
                         viewport->WorkPos.y + viewport->WorkSize.y);
}

void Host::end_frame() {
    ImGui::SetCurrentContext(context_);
    ImGui::Render();
}

Memory& memory() {
    return Host::current().memory();
}

ImGuiID memory_id(std::string_view name) {
    return ImHashData(name.data(), name.size(), 0);
}

} // namespace gui

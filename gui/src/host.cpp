// The ImGui context shared by the native shell and the test harness.
#include "gui/host.hpp"

#include "gui/theme.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <iterator>

namespace gui {

namespace {
constexpr float FONT_PIXELS = 15.0f;
}

Host::Host(GuiHandle gui, float display_scale, float pixel_density)
    : gui_(std::move(gui)), display_scale_(display_scale), pixel_density_(pixel_density) {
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
    // Arrow keys and Space reach the buttons, check boxes and lists of the focused panel, and the
    // focused widget shows ImGui's focus ring while the keyboard is in use (see begin_frame).
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    fonts_ = std::make_unique<FontStore>(*io.Fonts, FONT_PIXELS * scale() * pixel_density_);
    applied_scale_ = scale();
    applied_density_ = pixel_density_;
    io.FontGlobalScale = 1.0f / pixel_density_;
    apply_theme(ThemePreference::FollowSystem);
    ImGui::GetStyle().ScaleAllSizes(scale());
}

bool Host::needs_another_frame() const {
    const auto now = FontStore::Clock::now();
    auto due = frame_due();
    return unsettled_ || (due && *due <= now);
}

std::optional<FontStore::Clock::time_point> Host::frame_due() const {
    auto due = fonts_->due(FontStore::Clock::now());
    if (wanted_frame_ && (!due || *wanted_frame_ < *due)) {
        due = wanted_frame_;
    }
    return due;
}

void Host::want_frame_in(double seconds) {
    const auto at =
        FontStore::Clock::now() + std::chrono::duration_cast<FontStore::Clock::duration>(
                                      std::chrono::duration<double>(std::max(0.0, seconds)));
    if (!wanted_frame_ || at < *wanted_frame_) {
        wanted_frame_ = at;
    }
}

void Host::set_display_scale(float scale, float pixel_density) {
    display_scale_ = scale;
    pixel_density_ = pixel_density;
}

void Host::zoom(int step) {
    constexpr std::size_t LAST = std::size(ZOOM_STEPS) - 1;
    if (step == 0) {
        zoom_index_ = 2;
    } else if (step > 0 && zoom_index_ < LAST) {
        ++zoom_index_;
    } else if (step < 0 && zoom_index_ > 0) {
        --zoom_index_;
    }
}

// Between frames: a new scale rasterises the fonts anew and scales ImGui's sizes from their
// defaults, keeping the theme's colours.
void Host::apply_scale() {
    if (scale() == applied_scale_ && pixel_density_ == applied_density_) {
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    fonts_->set_pixel_size(FONT_PIXELS * scale() * pixel_density_);
    io.FontGlobalScale = 1.0f / pixel_density_;
    ImGuiStyle& style = ImGui::GetStyle();
    ImGuiStyle fresh;
    std::copy(std::begin(style.Colors), std::end(style.Colors), std::begin(fresh.Colors));
    fresh.ScaleAllSizes(scale());
    style = fresh;
    apply_theme_sizes(applied_theme_);
    // Panel sizes were kept in window coordinates of the old scale.
    for (auto& [name, size] : layout_.sizes) {
        size *= scale() / applied_scale_;
    }
    applied_scale_ = scale();
    applied_density_ = pixel_density_;
    if (upload_atlas_) {
        upload_atlas_();
    }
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
    apply_scale();
    if (fonts_->update(FontStore::Clock::now()) && upload_atlas_) {
        upload_atlas_();
    }
    ImGui::GetIO().FontDefault = fonts_->regular();
    unsettled_ = false;
    wanted_frame_.reset(); // asked for again by the frame that still wants it
    // Ctrl+Tab would open ImGui's list of its windows, which are the panels here: no meaning.
    ImGuiIO& keys = ImGui::GetIO();
    if (keys.KeyCtrl && keys.KeyMap[ImGuiKey_Tab] >= 0) {
        keys.KeysDown[keys.KeyMap[ImGuiKey_Tab]] = false;
    }
    // While a text field has the focus its keys are its own: ImGui's keyboard navigation would
    // take Space (Ctrl+Space in the query field) as a press that activates the field anew.
    if (const ImGuiContext& ctx = *context_;
        ctx.ActiveId != 0 && ctx.ActiveId == ctx.InputTextState.ID) {
        keys.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
    } else {
        keys.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    }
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
    shortcuts_.clear();
}

Memory& memory() {
    return Host::current().memory();
}

ImGuiID memory_id(std::string_view name) {
    return ImHashData(name.data(), name.size(), 0);
}

} // namespace gui

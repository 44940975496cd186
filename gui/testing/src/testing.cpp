// The headless harness: a Host with a fixed display size and time step, fed synthetic input.
#include "gui/testing.hpp"

#include <imgui.h>

namespace gui::testing {

// gui_ is declared before host_, so it already holds the handle when the Host is built from it.
// GetIO then needs a current ImGui context, so the Host has to exist before this body runs.
Harness::Harness(ImVec2 size, GuiHandle gui)
    : gui_(std::move(gui)), host_(std::make_unique<Host>(gui_, 1.0f)) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = size;
    // ImGui's clock moves by frames, not real time: 60 frames make one second. Two click() calls
    // in a row press three frames, 0.05 s, apart, which is within ImGui's default double-click
    // time of 0.30 s.
    io.DeltaTime = 1.0f / 60.0f;
    // Keys are addressed by their ImGuiKey value directly.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) {
        io.KeyMap[k] = k;
    }
    // Just outside the top left corner, so nothing is hovered until a test moves the mouse.
    io.MousePos = ImVec2(-1, -1);
}

Harness::~Harness() = default;

// Records gather in a local vector and replace records_ only after the frame has ended, so `draw`
// still sees the previous frame's widgets. Pointers from find() and in_panel() die with that
// replacement.
void Harness::frame(const std::function<void()>& draw) {
    ImGui::SetCurrentContext(host_->imgui());
    std::vector<WidgetRecord> records;
    host_->set_recorder(&records);
    host_->begin_frame();
    draw();
    host_->end_frame();
    host_->set_recorder(nullptr);
    records_ = std::move(records);
}

// One frame is drawn whatever `limit` is; with 5, at most four more follow. Reaching the limit is
// not reported.
void Harness::settle(const std::function<void()>& draw, int limit) {
    frame(draw);
    for (int i = 1; i < limit && host_->needs_another_frame(); ++i) {
        frame(draw);
    }
}

const WidgetRecord* Harness::find(std::string_view label, std::optional<WidgetKind> kind) const {
    for (const auto& r : records_) {
        if (r.label == label && (!kind || r.kind == *kind)) {
            return &r;
        }
    }
    return nullptr;
}

std::vector<const WidgetRecord*> Harness::in_panel(std::string_view panel) const {
    std::vector<const WidgetRecord*> out;
    for (const auto& r : records_) {
        if (r.panel == panel) {
            out.push_back(&r);
        }
    }
    return out;
}

std::vector<std::string> Harness::texts() const {
    std::vector<std::string> out;
    for (const auto& r : records_) {
        if (!r.text.empty()) {
            out.push_back(r.text);
        }
    }
    return out;
}

// Compares whole texts: "chosen" does not match "No folder chosen."
bool Harness::shows(std::string_view text) const {
    for (const auto& r : records_) {
        if (r.text == text) {
            return true;
        }
    }
    return false;
}

void Harness::move_mouse(ImVec2 pos) {
    ImGui::SetCurrentContext(host_->imgui());
    ImGui::GetIO().MousePos = pos;
}

// The button stays down over later frames until a call with `down` false.
void Harness::mouse_button(bool down, ImGuiMouseButton button) {
    ImGui::SetCurrentContext(host_->imgui());
    ImGui::GetIO().MouseDown[button] = down;
}

void Harness::ctrl(bool down) {
    ImGui::SetCurrentContext(host_->imgui());
    ImGui::GetIO().KeyCtrl = down;
}

void Harness::key(ImGuiKey k, bool down) {
    ImGui::SetCurrentContext(host_->imgui());
    ImGui::GetIO().KeysDown[k] = down;
}

void Harness::type(std::string_view utf8) {
    ImGui::SetCurrentContext(host_->imgui());
    // ImGui wants a terminated string, which a string_view need not be, hence the copy. A NUL
    // inside the text would cut it short.
    ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str());
}

void Harness::resize(ImVec2 size) {
    ImGui::SetCurrentContext(host_->imgui());
    ImGui::GetIO().DisplaySize = size;
}

bool Harness::click(std::string_view label, const std::function<void()>& draw,
                    std::optional<WidgetKind> kind) {
    return click_with(ImGuiMouseButton_Left, label, draw, kind);
}

bool Harness::right_click(std::string_view label, const std::function<void()>& draw,
                          std::optional<WidgetKind> kind) {
    return click_with(ImGuiMouseButton_Right, label, draw, kind);
}

// Hover, press, release: a frame each.
bool Harness::click_with(ImGuiMouseButton button, std::string_view label,
                         const std::function<void()>& draw, std::optional<WidgetKind> kind) {
    const WidgetRecord* r = find(label, kind);
    if (r == nullptr) {
        return false;
    }
    // The centre is taken before the first frame() because that call invalidates `r`.
    move_mouse(centre(*r));
    frame(draw);
    // ImGui finds clicks by comparing the button between frames, so press and release each need
    // their own.
    mouse_button(true, button);
    frame(draw);
    mouse_button(false, button);
    frame(draw);
    // True means the input was sent, not that the widget reacted.
    return true;
}

void Harness::press_ctrl_key(ImGuiKey k, const std::function<void()>& draw) {
    ctrl(true);
    key(k, true);
    frame(draw);
    key(k, false);
    frame(draw);
    ctrl(false);
    frame(draw);
}

void Harness::press_shortcut(ShortcutKey k, bool with_ctrl, const std::function<void()>& draw) {
    // The key goes through the Host because KeysDown has no slot for it.
    host_->note_shortcut(k);
    ctrl(with_ctrl);
    frame(draw);
    ctrl(false);
    frame(draw);
}

void Harness::press_tab(bool back, const std::function<void()>& draw) {
    ImGui::SetCurrentContext(host_->imgui());
    ImGui::GetIO().KeyShift = back;
    key(ImGuiKey_Tab, true);
    frame(draw);
    key(ImGuiKey_Tab, false);
    ImGui::GetIO().KeyShift = false;
    frame(draw);
}

std::string Harness::clipboard() const {
    ImGui::SetCurrentContext(host_->imgui());
    // The pointer belongs to ImGui, so the text is copied out; null becomes an empty string.
    const char* text = ImGui::GetClipboardText();
    return text != nullptr ? text : "";
}

bool Harness::type_into(std::string_view id, std::string_view text,
                        const std::function<void()>& draw) {
    const WidgetRecord* r = find(id, WidgetKind::TextField);
    if (r == nullptr) {
        return false;
    }
    // A focused field is not clicked again, as that could move the caret. After click() `r` is
    // stale and must not be read.
    if (!r->focused && !click(id, draw, WidgetKind::TextField)) {
        return false;
    }
    type(text);
    frame(draw);
    return true;
}

void Harness::press_key(ImGuiKey k, const std::function<void()>& draw) {
    key(k, true);
    frame(draw);
    key(k, false);
    frame(draw);
}

void Harness::drag(ImVec2 from, ImVec2 to, const std::function<void()>& draw) {
    move_mouse(from);
    frame(draw);
    mouse_button(true);
    frame(draw);
    // The move is one jump with the button held: from x 100 to 160, this frame sees a mouse delta
    // of 60.
    move_mouse(to);
    frame(draw);
    mouse_button(false);
    frame(draw);
}

} // namespace gui::testing

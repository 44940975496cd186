// The recorded widget wrappers.
#include "gui/widgets.hpp"

#include "gui/host.hpp"
#include "gui/theme.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

namespace gui {

namespace {

WidgetRecord* record(WidgetKind kind, std::string_view label, std::string_view text) {
    auto* recorder = Host::current().recorder();
    if (recorder == nullptr) {
        return nullptr;
    }
    WidgetRecord r;
    r.kind = kind;
    r.label = std::string(label);
    r.text = std::string(text);
    if (ImGuiWindow* window = ImGui::GetCurrentWindow()) {
        r.panel = window->Name;
    }
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.enabled = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) == 0;
    recorder->push_back(std::move(r));
    return &recorder->back();
}

const char* end_of(std::string_view text) {
    return text.data() + text.size();
}

void text(std::string_view s, bool wrap) {
    if (wrap) {
        ImGui::PushTextWrapPos(0.0f);
    }
    ImGui::TextUnformatted(s.data(), end_of(s));
    if (wrap) {
        ImGui::PopTextWrapPos();
    }
}

} // namespace

void label(std::string_view s, bool wrap) {
    text(s, wrap);
    record(WidgetKind::Label, s, s);
}

void weak_label(std::string_view s, bool wrap) {
    ImGui::PushStyleColor(ImGuiCol_Text, weak_colour());
    text(s, wrap);
    ImGui::PopStyleColor();
    if (auto* r = record(WidgetKind::Label, s, s)) {
        r->weak = true;
    }
}

void strong_label(std::string_view s, bool wrap) {
    ImGui::PushFont(Host::current().bold_font());
    text(s, wrap);
    ImGui::PopFont();
    if (auto* r = record(WidgetKind::Label, s, s)) {
        r->strong = true;
    }
}

void error_label(std::string_view s) {
    ImGui::PushStyleColor(ImGuiCol_Text, error_colour());
    text(s, true);
    ImGui::PopStyleColor();
    if (auto* r = record(WidgetKind::Label, s, s)) {
        r->error = true;
    }
}

void centred_weak_label(std::string_view s) {
    ImVec2 size = ImGui::CalcTextSize(s.data(), end_of(s));
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 cursor = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(cursor.x + std::max(0.0f, (avail.x - size.x) * 0.5f),
                               cursor.y + std::max(0.0f, (avail.y - size.y) * 0.5f)));
    weak_label(s);
}

bool button(std::string_view s, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::Button(std::string(s).c_str());
    ImGui::EndDisabled();
    record(WidgetKind::Button, s, s);
    return clicked && enabled;
}

bool checkbox(std::string_view s, bool& value) {
    bool changed = ImGui::Checkbox(std::string(s).c_str(), &value);
    if (auto* r = record(WidgetKind::Checkbox, s, s)) {
        r->checked = value;
    }
    return changed;
}

void hover_text(std::string_view s) {
    std::string previous;
    if (auto* recorder = Host::current().recorder(); recorder && !recorder->empty()) {
        previous = recorder->back().label;
    }
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(s.data(), end_of(s));
        ImGui::EndTooltip();
    }
    if (auto* recorder = Host::current().recorder()) {
        WidgetRecord r;
        r.kind = WidgetKind::HoverText;
        r.label = previous;
        r.text = std::string(s);
        recorder->push_back(std::move(r));
    }
}

TextFieldResult text_field(std::string_view id, std::string& value,
                           const TextFieldOptions& options) {
    TextFieldResult result;
    std::string label = "##" + std::string(id);
    std::string hint(options.hint);
    ImGui::BeginDisabled(!options.enabled);
    if (options.width != 0) {
        ImGui::SetNextItemWidth(options.width);
    }
    if (options.take_focus && options.enabled) {
        ImGui::SetKeyboardFocusHere();
    }
    result.submitted = ImGui::InputTextWithHint(label.c_str(), hint.c_str(), &value,
                                                ImGuiInputTextFlags_EnterReturnsTrue);
    result.changed = ImGui::IsItemEdited();
    bool focused = ImGui::IsItemActive();
    if (focused) {
        Host::current().note_active_field(ImGui::GetItemID(), ImGui::GetItemRectMin(),
                                          ImGui::GetItemRectMax());
    }
    ImGui::EndDisabled();
    if (!options.enabled) {
        result = {};
    }
    if (auto* r = record(WidgetKind::TextField, id, value)) {
        r->focused = focused;
        r->enabled = options.enabled;
    }
    return result;
}

bool selectable(std::string_view s, bool selected, float width) {
    // Drawn by hand so that "##" inside a cell's text stays visible.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 size = ImGui::CalcTextSize(s.data(), end_of(s), false);
    ImVec2 pos = window->DC.CursorPos;
    pos.y += window->DC.CurrLineTextBaseOffset;
    ImGui::PushID(s.data(), end_of(s));
    bool clicked =
        ImGui::Selectable("##cell", selected, 0, ImVec2(std::max(width, size.x), size.y));
    ImGui::PopID();
    window->DrawList->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), s.data(), end_of(s));
    if (auto* r = record(WidgetKind::Selectable, s, s)) {
        r->checked = selected;
    }
    return clicked;
}

bool collapsing_section(std::string_view heading, std::string_view id) {
    // "###" keeps the identifier apart from the (translated) heading.
    std::string label = std::string(heading) + "###" + std::string(id);
    bool open = ImGui::CollapsingHeader(label.c_str());
    if (auto* r = record(WidgetKind::Collapsing, heading, heading)) {
        r->checked = open;
    }
    return open;
}

void space(float points) {
    ImGui::Dummy(ImVec2(0.0f, points * Host::current().scale()));
}

void record_last_item(WidgetKind kind, std::string_view label, std::string_view text) {
    record(kind, label, text);
}

} // namespace gui

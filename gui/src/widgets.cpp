// The recorded widget wrappers.
#include "gui/widgets.hpp"

#include "gui/bidi.hpp"
#include "gui/host.hpp"
#include "gui/memory.hpp"
#include "gui/theme.hpp"

#include "textkit/utf8.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace gui {

namespace {

// Appends one record, and must run before another item is submitted, because the rectangle and
// flags are read from ImGui's last item. Returns null when nothing is being recorded, so callers
// test the pointer before setting extra fields. The pointer refers to the vector's last element
// and may dangle after the next push_back, so it is used at once and not kept.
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
    // These flags were stored when the item was submitted, so a disabled button is still seen as
    // disabled although button() has already called EndDisabled.
    r.enabled = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) == 0;
    recorder->push_back(std::move(r));
    return &recorder->back();
}

// A disabled control looks flat, unlike an enabled one: no fill, a thin border and the dimmed
// text colour (which keeps 4.5:1). Fading alone left it 10 to 15 % dimmer than an enabled one.
class DisabledLook {
  public:
    explicit DisabledLook(bool disabled) : on_(disabled) {
        if (!on_) {
            return;
        }
        const ImVec4 clear(0, 0, 0, 0);
        ImGui::PushStyleColor(ImGuiCol_Text, weak_colour());
        for (ImGuiCol fill : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive,
                              ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive}) {
            ImGui::PushStyleColor(fill, clear);
        }
        ImGui::PushStyleColor(ImGuiCol_Border, weak_colour());
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize,
                            std::max(1.0f, ImGui::GetStyle().FrameBorderSize));
    }
    ~DisabledLook() {
        if (on_) {
            ImGui::PopStyleVar();
            ImGui::PopStyleColor(8);
        }
    }
    DisabledLook(const DisabledLook&) = delete;
    DisabledLook& operator=(const DisabledLook&) = delete;

  private:
    bool on_;
};

// The selection's colours for a selectable: the hover over a selected item leaves it looking
// selected.
class SelectionLook {
  public:
    explicit SelectionLook(bool selected) {
        ImGui::PushStyleColor(ImGuiCol_Header, selection_colour());
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered,
                              selected ? selection_colour() : hover_colour());
        ImGui::PushStyleColor(ImGuiCol_HeaderActive, selection_colour());
    }
    ~SelectionLook() { ImGui::PopStyleColor(3); }
    SelectionLook(const SelectionLook&) = delete;
    SelectionLook& operator=(const SelectionLook&) = delete;
};

const char* end_of(std::string_view text) {
    return text.data() + text.size();
}

// A display form (gui/bidi.hpp) as ImGui can draw it, its glyphs noted.
std::string_view drawn_display(std::string_view shown, std::string& storage) {
    Host::current().fonts().want(ImGui::GetFont(), shown);
    return drawable(shown, storage);
}

// A wrapped text with right-to-left characters, broken into lines in logical order (as the
// reader reads it) and each line then laid out on its own in its paragraph's direction:
// wrapping the display form instead would put a paragraph's last words on its first line.
void wrapped_display(std::string_view s) {
    ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    std::string lines;
    bool paragraph_start = true;
    BaseDirection direction = BaseDirection::LeftToRight;
    while (!s.empty()) {
        if (paragraph_start) {
            direction = first_strong_is_right_to_left(s) ? BaseDirection::RightToLeft
                                                         : BaseDirection::LeftToRight;
        }
        const char* begin = s.data();
        const char* end = end_of(s);
        const char* newline = std::find(begin, end, '\n');
        const char* cut = font->CalcWordWrapPositionA(scale, begin, newline, width);
        if (cut == begin && newline != begin) { // a word longer than the line
            cut = begin + textkit::decode_front(s).length;
        }
        if (!lines.empty()) {
            lines += '\n';
        }
        lines +=
            display_form(std::string_view(begin, static_cast<std::size_t>(cut - begin)), direction)
                .text;
        paragraph_start = false;
        while (cut < end && (*cut == ' ' || *cut == '\n')) {
            paragraph_start = *cut == '\n';
            ++cut;
            if (paragraph_start) {
                break;
            }
        }
        s.remove_prefix(static_cast<std::size_t>(cut - begin));
    }
    std::string storage;
    const std::string_view drawn = drawn_display(lines, storage);
    ImGui::TextUnformatted(drawn.data(), end_of(drawn));
}

// The longest right end of `drawn` (a display form) no wider than `room`, at a character's
// start; ImGui adds up advances without kerning, so the widths of the two parts add up.
std::string_view right_end_within(std::string_view drawn, float room) {
    ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    float remaining = ImGui::CalcTextSize(drawn.data(), end_of(drawn)).x;
    const char* at = drawn.data();
    while (at < end_of(drawn) && remaining > room) {
        unsigned int c = 0;
        const int length = ImTextCharFromUtf8(&c, at, end_of(drawn));
        remaining -= font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
        at += std::max(1, length);
    }
    return std::string_view(at, static_cast<std::size_t>(end_of(drawn) - at));
}

void text(std::string_view s, bool wrap) {
    if (wrap && needs_bidi_layout(s)) {
        wrapped_display(s);
        return;
    }
    std::string storage;
    s = drawn_text(s, storage);
    if (wrap) {
        ImGui::PushTextWrapPos(0.0f);
    }
    ImGui::TextUnformatted(s.data(), end_of(s));
    if (wrap) {
        ImGui::PopTextWrapPos();
    }
}

} // namespace

std::string_view drawn_text(std::string_view text, std::string& storage) {
    return drawn_display(display_form(text).text, storage);
}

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
    // Pushed before text(), which requests glyphs for the current font; the other way round they
    // would be requested for the regular one.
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

void warning_label(std::string_view s, bool wrap) {
    ImGui::PushStyleColor(ImGuiCol_Text, warning_colour());
    text(s, wrap);
    ImGui::PopStyleColor();
    if (auto* r = record(WidgetKind::Label, s, s)) {
        r->warning = true;
    }
}

void centred_weak_label(std::string_view s) {
    std::string storage;
    std::string_view drawn = drawn_text(s, storage);
    ImVec2 size = ImGui::CalcTextSize(drawn.data(), end_of(drawn));
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 cursor = ImGui::GetCursorPos();
    // Moves by half the space left over: with 400 available and a text 100 wide, the cursor goes
    // 150 to the right. A text larger than the region gives a negative difference, which the clamp
    // turns into no move.
    ImGui::SetCursorPos(ImVec2(cursor.x + std::max(0.0f, (avail.x - size.x) * 0.5f),
                               cursor.y + std::max(0.0f, (avail.y - size.y) * 0.5f)));
    weak_label(s);
}

bool button(std::string_view s, bool enabled) {
    std::string storage;
    bool clicked = false;
    {
        DisabledLook look(!enabled);
        ImGui::BeginDisabled(!enabled);
        clicked = ImGui::Button(std::string(drawn_text(s, storage)).c_str());
        ImGui::EndDisabled();
    }
    // ImGui 1.86 presses a button that has the keyboard's focus with Space only; Enter, which
    // every desktop also takes for it, presses it too.
    if (enabled && !clicked && ImGui::IsItemFocused() && keyboard_in_use() &&
        (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false))) {
        clicked = true;
    }
    record(WidgetKind::Button, s, s);
    return clicked && enabled;
}

bool checkbox(std::string_view s, bool& value) {
    std::string storage;
    bool changed = ImGui::Checkbox(std::string(drawn_text(s, storage)).c_str(), &value);
    // Recorded after ImGui has updated `value` in place, so a click shows up in the record of the
    // same frame.
    if (auto* r = record(WidgetKind::Checkbox, s, s)) {
        r->checked = value;
    }
    return changed;
}

bool checkbox_field(std::string_view id, bool& value, bool enabled) {
    const std::string label = "##" + std::string(id);
    DisabledLook look(!enabled);
    ImGui::BeginDisabled(!enabled);
    const bool changed = ImGui::Checkbox(label.c_str(), &value);
    if (auto* r = record(WidgetKind::Checkbox, id, value ? "true" : "false")) {
        r->checked = value;
    }
    ImGui::EndDisabled();
    return changed;
}

namespace {

std::string shortest_text(double number) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    return std::string(buffer, end);
}

// The power of ten of the last digit of the shortest decimal of a finite `value`: 2 for 1e2 and
// for 300, -2 for 2.75.
int last_place(double value) {
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    const std::size_t point = text.find('.');
    const int fraction = point == std::string_view::npos ? 0 : static_cast<int>(e - point - 1);
    return exponent - fraction;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The whole text as a number of type T, a leading "+" allowed.
template <class T> std::optional<T> read_number(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    T number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

// The one number field being typed into or dragged, in the window's memory.
struct NumberFieldState {
    ImGuiID field = 0;    // the field's text input
    std::string text;     // what is typed there
    std::string initial;  // what the field held when it was activated
    ImVec2 press{-1, -1}; // where the click that activated it was, while the button is held
    bool dragging = false;
    std::int64_t start_integer = 0; // the value where the drag (or its last stretch) started
    double start_float = 0;
    float origin_x = 0; // the mouse's x there
    double step = 0;    // a float's step in this stretch
    int modifiers = 0;  // the modifiers held in this stretch (1 Ctrl, 2 Shift)
};

NumberFieldState& number_field_state() {
    return memory().get_or_insert<NumberFieldState>(memory_id("gui::number_field"));
}

int held_modifiers() {
    const ImGuiIO& io = ImGui::GetIO();
    return (io.KeyCtrl ? 1 : 0) | (io.KeyShift ? 2 : 0);
}

// How a number field's kind of number is shown, read, and moved by a drag.
struct IntegerKind {
    static std::string text(std::int64_t value) { return std::to_string(value); }
    static void start(NumberFieldState& state, std::int64_t value) { state.start_integer = value; }
    static std::int64_t moved(const NumberFieldState& state, long long steps) {
        const std::int64_t start = state.start_integer;
        const int scale = (state.modifiers & 2) != 0 ? 10 : 1;
        const long double target =
            static_cast<long double>(start) + static_cast<long double>(steps) * scale;
        if (target >= static_cast<long double>(std::numeric_limits<std::int64_t>::max())) {
            return std::numeric_limits<std::int64_t>::max();
        }
        if (target <= static_cast<long double>(std::numeric_limits<std::int64_t>::min())) {
            return std::numeric_limits<std::int64_t>::min();
        }
        return start + static_cast<std::int64_t>(steps) * scale;
    }
};

struct FloatKind {
    static std::string text(double value) { return shortest_text(value); }
    static void start(NumberFieldState& state, double value) {
        state.start_float = value;
        state.step = (state.modifiers & 2) != 0   ? 1.0
                     : (state.modifiers & 1) != 0 ? 0.1
                                                  : float_drag_step(value);
    }
    static double moved(const NumberFieldState& state, long long steps) {
        return float_after_steps(state.start_float, state.step, steps);
    }
};

// Moves a dragged number to where the pointer is now, in whole steps from where the drag began;
// whether the value changed.
template <class Kind, class Number>
bool drag_to(const NumberFieldState& state, Number& value, const NumberFieldOptions& options,
             float pointer_x) {
    const auto steps = static_cast<long long>(
        std::trunc((pointer_x - state.origin_x) / std::max(options.pixels_per_step, 0.01f)));
    const Number moved = Kind::moved(state, steps);
    if (moved == value) {
        return false;
    }
    value = moved;
    return true;
}

template <class Kind, class Number>
bool number_field_of(std::string_view id, Number& value, const NumberFieldOptions& options) {
    const std::string label = "##" + std::string(id);
    const ImGuiID field = ImGui::GetID(label.c_str());
    const ImGuiID drag = ImGui::GetID((label + "/drag").c_str());
    NumberFieldState& state = number_field_state();
    const ImGuiIO& io = ImGui::GetIO();
    bool changed = false;

    if (state.field == field && state.dragging) {
        // The drag holds the mouse: no other widget reacts to it until the button is let go.
        ImGui::KeepAliveID(drag);
        if (ImGui::GetActiveID() != drag || !io.MouseDown[ImGuiMouseButton_Left]) {
            if (ImGui::GetActiveID() == drag) {
                ImGui::ClearActiveID();
            }
            state = NumberFieldState{};
        } else {
            if (held_modifiers() != state.modifiers) {
                state.modifiers = held_modifiers();
                state.origin_x = io.MousePos.x;
                Kind::start(state, value);
            }
            changed = drag_to<Kind>(state, value, options, io.MousePos.x) || changed;
        }
    }

    const bool typing = state.field == field && !state.dragging;
    std::string text = typing ? state.text : Kind::text(value);
    if (options.width != 0) {
        ImGui::SetNextItemWidth(options.width);
    }
    Host::current().fonts().want(ImGui::GetFont(), text);
    ImGui::InputText(label.c_str(), &text,
                     ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
    const bool active = ImGui::IsItemActive();
    if (ImGui::IsItemActivated()) {
        state = NumberFieldState{.field = field, .text = Kind::text(value)};
        state.initial = state.text;
        if (io.MouseDown[ImGuiMouseButton_Left] && ImGui::IsItemHovered()) {
            state.press = io.MousePos;
        }
    }
    if (active && state.field == field) {
        state.text = text;
        if (!io.MouseDown[ImGuiMouseButton_Left]) {
            state.press = ImVec2(-1, -1);
        } else if (state.press.x >= 0 &&
                   std::abs(io.MousePos.x - state.press.x) > io.MouseDragThreshold) {
            // A press that moves sideways drags the number instead of selecting text; the steps
            // count from where the press was.
            state.dragging = true;
            state.modifiers = held_modifiers();
            state.origin_x = state.press.x;
            Kind::start(state, value);
            ImGui::SetActiveID(drag, ImGui::GetCurrentWindow());
            ImGui::SetActiveIdUsingNavAndKeys();
            changed = drag_to<Kind>(state, value, options, io.MousePos.x) || changed;
        }
    } else if (!active && state.field == field && !state.dragging) {
        // Let go (Enter, a click elsewhere, Tab, or the window taking the focus away): what was
        // typed becomes the value when it reads as one.
        if (state.text != state.initial) {
            const std::string_view typed = trimmed(state.text);
            if (auto number = read_number<Number>(typed)) {
                value = *number;
                changed = true;
                if (options.typed != nullptr) {
                    *options.typed = std::string(typed);
                }
            }
        }
        state = NumberFieldState{};
    }
    if (auto* r = record(WidgetKind::TextField, id, active ? text : Kind::text(value))) {
        r->focused = active;
    }
    return changed;
}

} // namespace

double float_drag_step(double value) {
    if (!std::isfinite(value)) {
        return 0.1;
    }
    int place = last_place(value);
    if (place > -1 && std::abs(value) < 1e15) {
        place = -1;
    }
    return std::pow(10.0, place);
}

double float_after_steps(double start, double step, long long steps) {
    const double raw = start + static_cast<double>(steps) * step;
    if (!std::isfinite(raw) || !std::isfinite(start)) {
        return raw;
    }
    const int step_place = static_cast<int>(std::lround(std::log10(step)));
    const int decimals = std::max({0, -step_place, start == 0 ? 0 : -last_place(start)});
    char buffer[512];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, raw, std::chars_format::fixed, decimals);
    if (end.ec != std::errc()) {
        return raw;
    }
    double rounded = raw;
    std::from_chars(buffer, end.ptr, rounded);
    return rounded;
}

bool number_field(std::string_view id, std::int64_t& value, const NumberFieldOptions& options) {
    return number_field_of<IntegerKind>(id, value, options);
}

bool number_field(std::string_view id, double& value, const NumberFieldOptions& options) {
    return number_field_of<FloatKind>(id, value, options);
}

// Belongs directly after the widget it explains: hovering is tested on ImGui's last item, and the
// label is taken from the last record. The text is recorded whether or not the mouse is there, so
// a test can read it without hovering.
void hover_text(std::string_view s) {
    std::string previous;
    if (auto* recorder = Host::current().recorder(); recorder && !recorder->empty()) {
        previous = recorder->back().label;
    }
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        std::string storage;
        std::string_view drawn = drawn_text(s, storage);
        ImGui::TextUnformatted(drawn.data(), end_of(drawn));
        ImGui::EndTooltip();
    }
    if (auto* recorder = Host::current().recorder()) {
        // Built by hand rather than through record(), which would read the rectangle and flags of
        // whatever item came last, possibly the tooltip's own text.
        WidgetRecord r;
        r.kind = WidgetKind::HoverText;
        r.label = previous;
        r.text = std::string(s);
        recorder->push_back(std::move(r));
    }
}

void tooltip_text(std::string_view label, std::string_view s) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
    std::string storage;
    std::string_view drawn = drawn_text(s, storage);
    ImGui::TextUnformatted(drawn.data(), end_of(drawn));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
    if (auto* recorder = Host::current().recorder()) {
        WidgetRecord r;
        r.kind = WidgetKind::HoverText;
        r.label = std::string(label);
        r.text = std::string(s);
        recorder->push_back(std::move(r));
    }
}

namespace {

// What passes between a text field and its assist inside ImGui's callback.
struct AssistCall {
    const FieldAssist* assist;
    std::size_t caret = 0;
    // Tells a caret of 0 reported by the callback from a callback that did not run.
    bool called = false;
};

// Passes the key, text and caret to the assist and applies the edit it returns. Offsets are bytes:
// replacing 2 to 5 of "select" with "ab" first leaves "set", then gives "seabt", and a caret of 4
// lands behind the inserted text.
int assist_callback(ImGuiInputTextCallbackData* data) {
    auto& call = *static_cast<AssistCall*>(data->UserData);
    FieldKey key = FieldKey::None;
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) {
        key = FieldKey::Tab;
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackHistory) {
        key = data->EventKey == ImGuiKey_UpArrow ? FieldKey::Up : FieldKey::Down;
    }
    // ImGui calls back once per frame: for a key, else (CallbackAlways) for nothing.
    call.called = true;
    std::string_view text(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    std::optional<FieldEdit> edit =
        (*call.assist)(key, text, static_cast<std::size_t>(data->CursorPos));
    if (edit) {
        const int length = data->BufTextLen;
        const int start = std::clamp(static_cast<int>(edit->start), 0, length);
        // Clamped against the already clamped start, so an end before the start becomes a plain
        // insertion: 4 to 2 is treated as 4 to 4.
        const int end = std::clamp(static_cast<int>(edit->end), start, length);
        if (end > start) {
            // DeleteChars and InsertChars also update BufTextLen and mark the buffer as changed,
            // which writing to Buf directly would not do.
            data->DeleteChars(start, end - start);
        }
        if (!edit->text.empty()) {
            data->InsertChars(start, edit->text.data(), edit->text.data() + edit->text.size());
        }
        // The caret counts in the edited text, so it is clamped to the length after both changes.
        const int caret = std::clamp(static_cast<int>(edit->caret), 0, data->BufTextLen);
        data->CursorPos = data->SelectionStart = data->SelectionEnd = caret;
    }
    call.caret = static_cast<std::size_t>(data->CursorPos);
    return 0;
}

// Whether a read-only field is in use or about to be taken in this frame (a click on it, or
// keyboard activation), when it must hold the logical text that a selection and copy take.
bool read_only_field_taken(ImGuiID id) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.ActiveId == id || g.NavActivateId == id || g.NavActivateInputId == id ||
           (g.HoveredIdPreviousFrame == id && ImGui::IsMouseClicked(ImGuiMouseButton_Left));
}

} // namespace

TextFieldResult text_field(std::string_view id, std::string& value,
                           const TextFieldOptions& options) {
    TextFieldResult result;
    std::string label = "##" + std::string(id);
    std::string hint(options.hint);
    DisabledLook look(!options.enabled);
    ImGui::BeginDisabled(!options.enabled);
    if (options.width != 0) {
        ImGui::SetNextItemWidth(options.width);
    }
    if (options.take_focus && options.enabled) {
        ImGui::SetKeyboardFocusHere();
    }
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue;
    if (options.select_all) {
        flags |= ImGuiInputTextFlags_AutoSelectAll;
    }
    if (options.read_only) {
        flags |= ImGuiInputTextFlags_ReadOnly;
    }
    AssistCall call{&options.assist};
    if (options.assist) {
        flags |= ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_CallbackCompletion |
                 ImGuiInputTextFlags_CallbackHistory;
    }
    Host::current().fonts().want(ImGui::GetFont(), hint);
    Host::current().fonts().want(ImGui::GetFont(), value);
    if (options.height > 0) {
        ImGui::InputTextMultiline(
            label.c_str(), &value,
            ImVec2(options.width == 0 ? ImGui::CalcItemWidth() : options.width, options.height),
            flags & ImGuiInputTextFlags_ReadOnly);
    } else if (options.enabled) {
        // An editable field shows its own text, in logical order (ImGui's caret could not move
        // through reordered text); ImGui turns characters beyond 16 bits into U+FFFD there,
        // which no rewriting here could avoid. A read-only one shows the display form until it
        // is clicked into: from then on (selecting, copying) it holds the text as it is.
        std::string shown;
        std::string* field_text = &value;
        if (options.read_only && !read_only_field_taken(ImGui::GetID(label.c_str()))) {
            shown = display_form(value).text;
            field_text = &shown;
        }
        result.submitted =
            ImGui::InputTextWithHint(label.c_str(), hint.c_str(), field_text, flags,
                                     options.assist ? assist_callback : nullptr, &call);
    } else {
        // A disabled field cannot change its text, so it shows the drawable copy.
        std::string storage;
        std::string shown(drawable(display_form(value).text, storage));
        ImGui::InputTextWithHint(label.c_str(), hint.c_str(), &shown, flags);
    }
    result.changed = ImGui::IsItemEdited() && !options.read_only;
    result.id = ImGui::GetItemID();
    bool focused = ImGui::IsItemActive();
    result.min = ImGui::GetItemRectMin();
    result.max = ImGui::GetItemRectMax();
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    result.text_origin = ImVec2(result.min.x + padding.x, result.min.y + padding.y);
    if (focused) {
        Host::current().note_active_field(ImGui::GetItemID(), result.min, result.max);
        if (ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID())) {
            result.text_origin.x -= state->ScrollX;
            if (!call.called) {
                // Without an assist the cursor is read from ImGui's own state (in characters).
                result.caret = static_cast<std::size_t>(ImTextCountUtf8BytesFromStr(
                    state->TextW.Data, state->TextW.Data + state->Stb.cursor));
            }
        }
        if (call.called) {
            result.caret = call.caret;
        }
    }
    result.focused = focused;
    ImGui::EndDisabled();
    if (!options.enabled) {
        result = TextFieldResult{.min = result.min,
                                 .max = result.max,
                                 .text_origin = result.text_origin,
                                 .id = result.id};
    }
    if (auto* r = record(WidgetKind::TextField, id, value)) {
        r->focused = focused;
        r->enabled = options.enabled && !options.read_only;
        r->caret = result.caret;
    }
    if (options.hint_is_label && value.empty() && !focused && !hint.empty()) {
        if (auto* r = record(WidgetKind::Label, hint, hint)) {
            r->weak = true;
        }
    }
    return result;
}

// The ID is hashed with the current ID stack, so this has to be called in the same window and ID
// scope as the field. The test against 0 covers the case that no item is active.
bool text_field_focused(std::string_view id) {
    std::string label = "##" + std::string(id);
    const ImGuiID active = ImGui::GetActiveID();
    return active != 0 && active == ImGui::GetID(label.c_str());
}

// Returns true for a fresh press and uses it up, so later IsKeyPressed checks in the same frame do
// not see it. Call it before the widget that would otherwise react. Ctrl must match exactly: with
// `ctrl` false, a press with Ctrl held is refused.
bool take_key_press(ImGuiKey key, bool ctrl) {
    ImGuiIO& io = ImGui::GetIO();
    const int index = ImGui::GetKeyIndex(key);
    if (index < 0 || io.KeyCtrl != ctrl || !ImGui::IsKeyPressed(index, false)) {
        return false;
    }
    // A key counts as pressed while its down duration is 0; any small positive duration makes
    // it an old press that has not yet started to repeat.
    io.KeysDownDuration[index] = FLT_MIN;
    return true;
}

int take_tab() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiIO& io = g.IO;
    const int index = ImGui::GetKeyIndex(ImGuiKey_Tab);
    if (index < 0 || io.KeyCtrl || io.KeyAlt || !ImGui::IsKeyPressed(index, true)) {
        return 0;
    }
    // ImGui made its tabbing request in NewFrame; it would be carried out as items are drawn.
    if ((g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) != 0 &&
        (g.NavMoveSubmitted || g.NavMoveScoringItems)) {
        ImGui::NavMoveRequestCancel();
    }
    io.KeysDownDuration[index] = FLT_MIN; // no widget drawn after this sees the press
    return io.KeyShift ? -1 : +1;
}

void focus_last_item() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (g.ActiveId != 0 && g.ActiveId != ImGui::GetItemID()) {
        ImGui::ClearActiveID();
    }
    ImGui::FocusWindow(window);
    ImGui::SetFocusID(ImGui::GetItemID(), window);
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

void focus_current_window(bool first_item) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (g.ActiveId != 0) {
        ImGui::ClearActiveID();
    }
    ImGui::FocusWindow(window);
    if (first_item) {
        ImGui::NavInitWindow(window, true);
    }
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

bool keyboard_in_use() {
    return !ImGui::GetCurrentContext()->NavDisableHighlight;
}

void focus_ring(ImVec2 min, ImVec2 max) {
    const float thickness = 2.0f * Host::current().scale();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRectFullScreen();
    draw->AddRect(ImVec2(min.x + thickness * 0.5f, min.y + thickness * 0.5f),
                  ImVec2(max.x - thickness * 0.5f, max.y - thickness * 0.5f),
                  ImGui::GetColorU32(ImGuiCol_NavHighlight), 0.0f, 0, thickness);
    draw->PopClipRect();
    if (auto* recorder = Host::current().recorder()) {
        WidgetRecord r;
        r.kind = WidgetKind::FocusRing;
        r.label = "focus ring";
        if (ImGuiWindow* window = ImGui::GetCurrentWindow()) {
            r.panel = window->Name;
        }
        r.min = min;
        r.max = max;
        recorder->push_back(std::move(r));
    }
}

void leave_text_field() {
    // ImGui's own Escape would put back the text the field had when it took the focus.
    if (ImGui::GetActiveID() != 0) {
        ImGui::ClearActiveID();
    }
}

// Tints and underlines a byte range of a single-line field. `text` should be what the field shows,
// and the current font the field's own, or the measured widths will not line up.
void text_mark(const TextFieldResult& field, std::string_view text, std::size_t start,
               std::size_t length) {
    start = std::min(start, text.size());
    // Start is clamped first so the subtraction cannot wrap. In 10 bytes, start 8 and length 5
    // become 8 and 2; start 12 becomes 10 with length 0, which is drawn one space wide to stay
    // visible.
    length = std::min(length, text.size() - start);
    const float left =
        field.text_origin.x + ImGui::CalcTextSize(text.data(), text.data() + start).x;
    const float width =
        length > 0 ? ImGui::CalcTextSize(text.data() + start, text.data() + start + length).x
                   : ImGui::CalcTextSize(" ").x;
    const float top = field.text_origin.y;
    const float bottom = top + ImGui::GetTextLineHeight();
    ImVec2 min(left, top);
    ImVec2 max(left + width, bottom + 1.0f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Text scrolled out of view gives positions outside the box, so drawing is limited to the
    // field.
    draw->PushClipRect(field.min, field.max, true);
    ImVec4 colour = error_colour();
    ImVec4 tint = colour;
    // The tint is painted over text already drawn, so it has to let it show through.
    tint.w *= 0.25f;
    draw->AddRectFilled(min, max, ImGui::GetColorU32(tint));
    draw->AddLine(ImVec2(min.x, max.y), ImVec2(max.x, max.y), ImGui::GetColorU32(colour), 2.0f);
    draw->PopClipRect();
    if (auto* recorder = Host::current().recorder()) {
        WidgetRecord r;
        r.kind = WidgetKind::Mark;
        r.text = std::string(text.substr(start, length));
        r.label = r.text;
        if (ImGuiWindow* window = ImGui::GetCurrentWindow()) {
            r.panel = window->Name;
        }
        r.min = min;
        r.max = max;
        r.error = true;
        recorder->push_back(std::move(r));
    }
}

bool selectable(std::string_view s, bool selected, float width) {
    // Drawn by hand so that "##" inside a cell's text stays visible.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    std::string storage;
    std::string_view drawn = drawn_text(s, storage);
    ImVec2 size = ImGui::CalcTextSize(drawn.data(), end_of(drawn), false);
    ImVec2 pos = window->DC.CursorPos;
    pos.y += window->DC.CurrLineTextBaseOffset;
    ImGui::PushID(s.data(), end_of(s));
    bool clicked = false;
    {
        SelectionLook look(selected);
        clicked = ImGui::Selectable("##cell", selected, 0, ImVec2(std::max(width, size.x), size.y));
    }
    ImGui::PopID();
    window->DrawList->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), drawn.data(), end_of(drawn));
    if (auto* r = record(WidgetKind::Selectable, s, s)) {
        r->checked = selected;
    }
    return clicked;
}

bool table_header(std::string_view s, int sort_direction) {
    // An unnamed header, with the text drawn by hand, so that "##" in a name stays visible.
    ImGui::PushFont(Host::current().bold_font());
    // The header's item spans the cell's padding; its text starts where the cells' texts do.
    const ImVec2 text_pos = ImGui::GetCursorScreenPos();
    ImGui::TableHeader("");
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float height = ImGui::GetTextLineHeight();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    const float arrow = sort_direction != 0 ? height : 0.0f;
    // Leaves a square of one line height free for the arrow: a header from 100 to 200 with height
    // 16 clips its text at 184. The max keeps the clip from inverting in a very narrow column.
    ImVec4 clip(min.x, min.y, std::max(min.x, max.x - arrow), max.y);
    std::string storage;
    std::string_view drawn = drawn_text(s, storage);
    // A null font and size 0 mean the current font, so the bold one must still be pushed here.
    window->DrawList->AddText(nullptr, 0.0f, text_pos, colour, drawn.data(), end_of(drawn), 0.0f,
                              &clip);
    if (sort_direction != 0) {
        ImGui::RenderArrow(window->DrawList,
                           ImVec2(max.x - height, min.y + (max.y - min.y - height) * 0.5f), colour,
                           sort_direction == 1 ? ImGuiDir_Up : ImGuiDir_Down, 0.7f);
    }
    ImGui::PopFont();
    // Pressed and let go on the header: a press on a column's edge resizes it instead.
    bool clicked = ImGui::IsItemDeactivated() &&
                   ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (auto* r = record(WidgetKind::Label, s, s)) {
        r->strong = true;
        // Says that the table is sorted by this column, not in which direction.
        r->checked = sort_direction != 0;
    }
    return clicked;
}

bool table_row_selectable(bool selected, float height) {
    SelectionLook look(selected);
    return ImGui::Selectable("##row", selected,
                             ImGuiSelectableFlags_SpanAllColumns |
                                 ImGuiSelectableFlags_AllowItemOverlap,
                             ImVec2(0.0f, height));
}

bool table_cell(std::string_view s, bool selected, float width) {
    std::string storage;
    const DisplayForm form = display_form(s);
    std::string_view drawn = drawn_display(form.text, storage);
    bool clipped = false;
    std::string cut_text;
    if (width > 0.0f && ImGui::CalcTextSize(drawn.data(), end_of(drawn)).x > width) {
        static constexpr std::string_view ELLIPSIS = "…";
        Host::current().fonts().want(ImGui::GetFont(), ELLIPSIS);
        const float room = width - ImGui::CalcTextSize(ELLIPSIS.data(), end_of(ELLIPSIS)).x;
        if (form.right_to_left) {
            // Read from the right: its right end stays, and "…" goes at the left.
            cut_text = std::string(ELLIPSIS);
            cut_text += right_end_within(drawn, std::max(0.0f, room));
        } else {
            const char* cut = drawn.data();
            ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), std::max(0.0f, room), 0.0f,
                                            drawn.data(), end_of(drawn), &cut);
            // At a character's start: the font stops between characters.
            cut_text.assign(drawn.data(), cut);
            cut_text += ELLIPSIS;
        }
        drawn = cut_text;
        clipped = true;
    }
    if (form.right_to_left) { // against the column's right edge
        const float room =
            ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(drawn.data(), end_of(drawn)).x;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, room));
    }
    ImGui::TextUnformatted(drawn.data(), end_of(drawn));
    if (auto* r = record(WidgetKind::Selectable, s, s)) {
        r->checked = selected;
        r->clipped = clipped;
    }
    return clipped;
}

bool menu_item(std::string_view s, bool enabled) {
    std::string storage;
    DisabledLook look(!enabled);
    bool chosen =
        ImGui::MenuItem(std::string(drawn_text(s, storage)).c_str(), nullptr, false, enabled);
    record(WidgetKind::MenuItem, s, s);
    return chosen && enabled;
}

bool collapsing_section(std::string_view heading, std::string_view id) {
    // "###" keeps the identifier apart from the (translated) heading.
    std::string storage;
    // ImGui hashes the ID from "###" onwards, so the section stays open or closed when its heading
    // changes.
    std::string label = std::string(drawn_text(heading, storage)) + "###" + std::string(id);
    bool open = ImGui::CollapsingHeader(label.c_str());
    if (auto* r = record(WidgetKind::Collapsing, heading, heading)) {
        r->checked = open;
    }
    return open;
}

float top_edge_grip(std::string_view id, float points) {
    const float height = std::max(1.0f, points * Host::current().scale());
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const std::string label = "##" + std::string(id);
    ImGui::InvisibleButton(label.c_str(), ImVec2(width, height));
    const bool held = ImGui::IsItemActive();
    if (held || ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        const float y = min.y + height * 0.5f;
        ImGui::GetWindowDrawList()->AddLine(
            ImVec2(min.x, y), ImVec2(min.x + width, y),
            ImGui::GetColorU32(held ? ImGuiCol_SeparatorActive : ImGuiCol_SeparatorHovered),
            2.0f * Host::current().scale());
    }
    record(WidgetKind::Grip, id, "");
    return held ? -ImGui::GetIO().MouseDelta.y : 0.0f;
}

// Points are scaled to pixels: 8 at scale 1.5 gives 12. The dummy becomes ImGui's last item, so
// hover_text() for the widget above has to come first.
void space(float points) {
    ImGui::Dummy(ImVec2(0.0f, points * Host::current().scale()));
}

// Lets code that draws its own ImGui items record them; call it straight after the item, for the
// reason given at record().
void record_last_item(WidgetKind kind, std::string_view label, std::string_view text) {
    record(kind, label, text);
}

} // namespace gui

// Drawing the tree: rows for keys and elements, sections for containers, comment blocks, and
// where the policy allows them the editing controls (edits.cpp): key-name fields, kind menus,
// remove buttons and "add" rows. Under a locked and sealed policy none of these is drawn.
#include "tabulet/tree.hpp"

#include "tabulet/edit_controls.hpp"
#include "tree_detail.hpp"

#include "gui/host.hpp"
#include "gui/memory.hpp"
#include "gui/widgets.hpp"
#include "tabulet_core/text.hpp"
#include "textkit/decimal.hpp"
#include "textkit/space.hpp"
#include "textkit/visible.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>
#include <type_traits>
#include <variant>

namespace tabulet {

using tabulet_core::tr;

namespace detail {

namespace {

// Focus wanted for a field in the next frame (an "add" action's new comment line).
constexpr std::string_view FOCUS_MEMORY = "tabulet::focus";
// The message noted for the row being drawn.
constexpr std::string_view ROW_MESSAGE_MEMORY = "tabulet::row_message";

// The ImGui ID of the widget itself; the gui wrappers label a field "##" + identifier.
ImGuiID widget_id(std::string_view id) {
    std::string label = "##" + std::string(id);
    return ImGui::GetID(label.c_str());
}

} // namespace

float points(float value) {
    return value * gui::Host::current().scale();
}

ImGuiID field_key(std::string_view id) {
    return ImGui::GetID(id.data(), id.data() + id.size());
}

bool widget_is_active(std::string_view id) {
    ImGuiID active = ImGui::GetActiveID();
    return active != 0 && active == widget_id(id);
}

PathScope::PathScope(const KeyPath& path) {
    std::string key;
    for (const auto& part : path) {
        key += std::to_string(part.size());
        key += ':';
        key += part;
    }
    ImGui::PushID(key.data(), key.data() + key.size());
}

TypingStore& typing_store() {
    return gui::memory().get_or_insert<TypingStore>(gui::memory_id(TYPING_MEMORY));
}

// ImGui moves the keyboard focus a frame after it is asked to, so the frames that carry it out
// are asked for too; the window would otherwise wait for the next input.
void ask_for_frames() {
    if (const auto& context = gui::Host::current().gui()) {
        context->request_repaint();
    }
}

bool field_is_live(std::string_view id) {
    ImGuiID widget = widget_id(id);
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    if (context.ActiveId == widget || context.ActiveIdPreviousFrame == widget) {
        return true;
    }
    const ImGuiID* wanted = gui::memory().get<ImGuiID>(gui::memory_id(FOCUS_MEMORY));
    return wanted != nullptr && *wanted == field_key(id);
}

void note_row_message(std::string_view text) {
    gui::memory().insert(gui::memory_id(ROW_MESSAGE_MEMORY), std::string(text));
}

void draw_row_message() {
    const ImGuiID key = gui::memory_id(ROW_MESSAGE_MEMORY);
    if (auto* message = gui::memory().get<std::string>(key)) {
        gui::error_label(*message);
        gui::memory().remove(key);
    }
}

// An edit refused because the document could not be read back: its message stays below the tree
// until the next edit is made.
constexpr std::string_view REFUSED_EDIT_MEMORY = "tabulet::refused_edit";

ImGuiID refused_edit_key() {
    return gui::memory_id(REFUSED_EDIT_MEMORY);
}

template <typename Container, typename Edit>
void apply_unless_too_deep(Container& container, const Edit& pending, std::size_t depth) {
    if (std::holds_alternative<std::monostate>(pending)) {
        return;
    }
    if (tabulet_core::edits::too_deep(container, pending, depth)) {
        gui::memory().insert(
            refused_edit_key(),
            glossa::format_named(tr("Not changed: tables, arrays and inline tables would be "
                                    "nested more than {most} deep, and the file could not be "
                                    "opened again."),
                                 {{"most", std::to_string(tomldoc::MAX_NESTING)}}));
        return;
    }
    gui::memory().remove(refused_edit_key());
    tabulet_core::edits::apply_edit(container, pending);
}

void draw_refused_edit() {
    if (auto* message = gui::memory().get<std::string>(refused_edit_key())) {
        gui::error_label(*message);
    }
}

void request_focus(std::string_view id) {
    gui::memory().insert<ImGuiID>(gui::memory_id(FOCUS_MEMORY), field_key(id));
    ask_for_frames();
}

bool take_focus_request(std::string_view id) {
    ImGuiID memory = gui::memory_id(FOCUS_MEMORY);
    ImGuiID* wanted = gui::memory().get<ImGuiID>(memory);
    if (wanted == nullptr || *wanted != field_key(id)) {
        return false;
    }
    gui::memory().remove(memory);
    return true;
}

} // namespace detail

namespace {

using namespace detail;

constexpr float VALUE_FIELD_WIDTH = 320;
constexpr float NUMBER_FIELD_WIDTH = 160;
// A locked value's field follows the room left in its row, between this and its own width.
constexpr float MIN_VALUE_FIELD_WIDTH = 120;
// A comment field takes the rest of its row, but never less than this: the tree scrolls
// sideways to reach it.
constexpr float MIN_COMMENT_FIELD_WIDTH = 240;

// Rows out of view are laid out as empty space of the same height: a large document stays cheap
// to draw. Every row of the tree is one frame high.
bool out_of_view() {
    float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    return !ImGui::IsRectVisible(ImVec2(width, ImGui::GetFrameHeight()));
}

void empty_row() {
    ImGui::Dummy(ImVec2(1.0f, ImGui::GetFrameHeight()));
}

bool about_to_be_clicked(float width) {
    ImVec2 min = ImGui::GetCursorScreenPos();
    ImVec2 max(min.x + width, min.y + ImGui::GetFrameHeight());
    return ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered() &&
           ImGui::IsMouseHoveringRect(min, max);
}

void select(const KeyPath& path) {
    gui::memory().insert(gui::memory_id(SELECTION_MEMORY), path);
}

KeyPath child_path(const KeyPath& path, std::string part) {
    KeyPath child = path;
    child.push_back(std::move(part));
    return child;
}

std::string element_label(std::size_t index) {
    std::string label = "[";
    label += std::to_string(index);
    label += ']';
    return label;
}

// Where a value's beside comment is kept: after the "," that follows an array element when a
// comment stands there, otherwise in the value's suffix.
tomldoc::DecorText& beside_text(tomldoc::Value& value) {
    return tabulet_core::read_beside_comment(value.comma_suffix) ? value.comma_suffix
                                                                 : value.decor.suffix;
}

bool is_scalar(const tomldoc::Value& value) {
    return !std::holds_alternative<tomldoc::Array>(value.data) &&
           !std::holds_alternative<tomldoc::InlineTable>(value.data);
}

// What one frame passes down the tree.
struct Frame {
    const EditPolicy& policy;
    std::optional<bool> open_all; // expand (true) or collapse (false) every section drawn
    bool default_open;
};

bool section(const Frame& frame, std::string_view title, const KeyPath& path) {
    if (frame.open_all) {
        ImGui::SetNextItemOpen(*frame.open_all, ImGuiCond_Always);
    } else {
        // Only a section the toolkit has not seen yet takes this; afterwards its own state.
        ImGui::SetNextItemOpen(frame.default_open, ImGuiCond_Once);
    }
    PathScope scope(path);
    // A key is shown with its format characters visible, as the window shows every text.
    return gui::collapsing_section(textkit::visible_text(title, textkit::Layout::OneLine),
                                   "section/" + join_path(path));
}

// The highlight of a selected row: the style's colour for an active header with every channel,
// alpha included, at a quarter, taken as a premultiplied colour (a quarter of the colour's
// coverage). ImGui blends straight colours, so the colour is brought back to that form.
ImU32 highlight_colour() {
    ImVec4 colour = ImGui::GetStyle().Colors[ImGuiCol_HeaderActive];
    auto quarter = [](float channel) { return std::lround(channel * 255.0f * 0.25f); };
    long alpha = quarter(colour.w);
    if (alpha == 0) {
        return 0;
    }
    auto straight = [&](float channel) {
        long premultiplied = quarter(channel * colour.w);
        return static_cast<ImU32>(std::min(255L, premultiplied * 255 / alpha));
    };
    return IM_COL32(straight(colour.x), straight(colour.y), straight(colour.z),
                    static_cast<ImU32>(alpha));
}

// A row drawn over a highlight that is painted only once the row knows it holds the focus.
class Row {
  public:
    Row() : draw_list_(ImGui::GetWindowDrawList()) {
        splitter_.Split(draw_list_, 2);
        splitter_.SetCurrentChannel(draw_list_, 1);
        ImGui::BeginGroup();
    }
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
    ~Row() {
        if (!finished_) {
            ImGui::EndGroup();
            splitter_.Merge(draw_list_);
        }
    }

    // Ends the row; a focused row is highlighted and becomes the selection.
    void finish(bool focused, const KeyPath& path) {
        finished_ = true;
        ImGui::EndGroup();
        if (focused) {
            splitter_.SetCurrentChannel(draw_list_, 0);
            ImVec2 min = ImGui::GetItemRectMin();
            ImVec2 max = ImGui::GetItemRectMax();
            max.x = std::max(max.x, ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x);
            draw_list_->AddRectFilled(min, max, highlight_colour());
            select(path);
        }
        splitter_.Merge(draw_list_);
    }

  private:
    ImDrawList* draw_list_;
    ImDrawListSplitter splitter_;
    bool finished_ = false;
};

// Where a node sits, for its editing controls: under a key of a table or inline table, or as an
// element of an array, with the pending edit of that container.
struct Place {
    std::span<const tabulet_core::ValueKind> kinds; // what the container may hold
    tomldoc::DecorText* above = nullptr;            // the text that "Add comment above" writes into
    // Under a key:
    std::span<const std::string> siblings;
    tabulet_core::edits::PendingTableEdit* table_edit = nullptr;
    // As an element:
    tabulet_core::edits::PendingArrayEdit* array_edit = nullptr;
    std::size_t index = 0;
    // TOML allows no comments between the braces of an inline table (outside its values), so
    // its entries offer no comment actions.
    bool in_inline_table = false;

    bool is_element() const { return array_edit != nullptr; }
};

void set_remove(const Place& place, std::string_view key) {
    if (place.is_element()) {
        *place.array_edit = tabulet_core::edits::RemoveElement{place.index};
    } else {
        *place.table_edit = tabulet_core::edits::RemoveKey{std::string(key)};
    }
}

void set_retype(const Place& place, std::string_view key, tabulet_core::ValueKind kind) {
    if (place.is_element()) {
        *place.array_edit = tabulet_core::edits::RetypeElement{place.index, kind};
    } else {
        *place.table_edit = tabulet_core::edits::RetypeKey{std::string(key), kind};
    }
}

std::string_view remove_hover(const Place& place) {
    return place.is_element() ? tr("Remove this element") : tr("Remove this key");
}

// Room for the remove button at the end of a row.
float remove_button_room() {
    return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x;
}

// The key column: the key (or "[i]") as a label, or for an unlocked key its key-name field.
// Returns whether its field has the focus.
bool key_column(const KeyPath& path, std::string_view key, const Place& place, bool locked) {
    float start = ImGui::GetCursorPosX();
    bool focused = false;
    if (!locked && !place.is_element()) {
        focused = controls::key_name_field(path, key, place.siblings, *place.table_edit);
    } else {
        ImGui::AlignTextToFramePadding();
        gui::label(textkit::visible_text(key, textkit::Layout::OneLine));
    }
    ImGui::SameLine();
    float column_end = start + points(KEY_COLUMN_WIDTH);
    if (ImGui::GetCursorPosX() < column_end) {
        ImGui::SetCursorPosX(column_end);
    }
    return focused;
}

// The shortest decimal without an exponent, as the results table shows the same float
// (1e-7 reads 0.0000001 in both); NaN and the infinities as std::to_chars spells them.
std::string float_text(double number) {
    if (std::isfinite(number)) {
        return textkit::shortest_decimal(number);
    }
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    return std::string(buffer, end);
}

struct FieldResult {
    bool focused = false;
    tabulet_core::ValueKind choice = tabulet_core::NO_KIND; // from the kind menu
};

// Where a scalar's field is drawn, for the functions that draw one kind of value each.
struct FieldSite {
    const Frame& frame;
    tomldoc::Value& value;
    std::string id; // the field's identifier (value_field_id)
    bool locked;
};

// The narrowest a comment line's field is drawn: its text, up to MIN_COMMENT_FIELD_WIDTH.
float comment_field_least(std::string_view text) {
    const float needed = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x +
                         ImGui::GetStyle().FramePadding.x * 2.0f + ImGui::GetFontSize();
    return std::min(points(MIN_COMMENT_FIELD_WIDTH), needed);
}

// The room a beside comment needs on its row: the "#" and the field's least width.
float beside_comment_room(std::string_view text) {
    return ImGui::CalcTextSize("#").x + ImGui::GetStyle().ItemSpacing.x + comment_field_least(text);
}

// A locked value's field: `width` points where the row has room for it, narrower in a narrow
// pane (down to MIN_VALUE_FIELD_WIDTH), so that the tree need not scroll sideways.
float locked_width(float width) {
    const float least = points(std::min(width, MIN_VALUE_FIELD_WIDTH));
    return std::clamp(ImGui::GetContentRegionAvail().x, least, points(width));
}

// A locked number or date-time, in a field whose text can be selected and copied.
bool read_only_field(const FieldSite& site, std::string shown, float width) {
    gui::text_field(site.id, shown, {.width = locked_width(width), .read_only = true});
    return ImGui::IsItemActive();
}

// A text that holds line breaks shows all its lines, in a box up to a few lines high that
// scrolls for more.
bool string_field(const FieldSite& site, const std::string& text) {
    std::string shown = text;
    if (site.locked) {
        if (auto display = site.frame.policy.display_text(text)) {
            shown = std::move(*display);
        }
    }
    const auto breaks = std::count(shown.begin(), shown.end(), '\n');
    const float height = breaks == 0
                             ? 0.0f
                             : ImGui::GetTextLineHeight() *
                                       static_cast<float>(std::min<std::ptrdiff_t>(breaks + 1, 8)) +
                                   ImGui::GetStyle().FramePadding.y * 2.0f;
    auto result = gui::text_field(
        site.id, shown,
        {.width = site.locked ? locked_width(VALUE_FIELD_WIDTH) : points(VALUE_FIELD_WIDTH),
         .read_only = site.locked,
         .height = height});
    const bool focused = ImGui::IsItemActive();
    if (!site.locked && result.changed) {
        site.value.assign(std::move(shown));
    }
    return focused;
}

// A number typed in a spelling of its own (1.50, 1e3, +7) keeps it when the document reads it
// back as the same number of the same kind; otherwise the default form is written.
template <class Number>
void assign_number(tomldoc::Value& value, Number number, std::string_view typed) {
    value.assign(number);
    if (typed.empty()) {
        return;
    }
    std::string line = "v = ";
    line += typed;
    auto parsed = tomldoc::parse(line);
    if (!parsed) {
        return;
    }
    const tomldoc::Item* item = tomldoc::find(parsed->root, "v");
    const tomldoc::Value* read = item != nullptr ? item->as_value() : nullptr;
    const Number* same = read != nullptr ? std::get_if<Number>(&read->data) : nullptr;
    if (same != nullptr && std::memcmp(same, &number, sizeof number) == 0) {
        value.repr = tomldoc::Text(std::string(typed));
    }
}

bool integer_field(const FieldSite& site, std::int64_t number) {
    if (site.locked) {
        return read_only_field(site, std::to_string(number), NUMBER_FIELD_WIDTH);
    }
    std::string typed;
    const bool changed = gui::number_field(
        site.id, number,
        {.width = points(NUMBER_FIELD_WIDTH), .pixels_per_step = 4.0f, .typed = &typed});
    const bool focused = ImGui::IsItemActive();
    if (changed) {
        assign_number(site.value, number, typed);
    }
    return focused;
}

bool float_field(const FieldSite& site, double number) {
    if (site.locked) {
        return read_only_field(site, float_text(number), NUMBER_FIELD_WIDTH);
    }
    std::string typed;
    const bool changed = gui::number_field(
        site.id, number,
        {.width = points(NUMBER_FIELD_WIDTH), .pixels_per_step = 1.0f, .typed = &typed});
    const bool focused = ImGui::IsItemActive();
    if (changed) {
        assign_number(site.value, number, typed);
    }
    return focused;
}

// A locked boolean stays a checkbox, drawn disabled.
bool boolean_field(const FieldSite& site, bool checked) {
    const bool changed = gui::checkbox_field(site.id, checked, !site.locked);
    const bool focused = ImGui::IsItemActive();
    if (!site.locked && changed) {
        site.value.assign(checked);
    }
    return focused;
}

// What was typed stays in the field, and is saved once it reads as a date or time.
bool date_time_field(const FieldSite& site, const tomldoc::DateTime& date_time) {
    if (site.locked) {
        return read_only_field(site, tomldoc::to_string(date_time), VALUE_FIELD_WIDTH);
    }
    auto& typing = typing_store();
    const ImGuiID key = field_key(site.id);
    const float width = points(VALUE_FIELD_WIDTH);
    auto typed = typing.find(key);
    // ImGui takes a field's text at the moment it is activated, so a click that is about to
    // activate the field must already find the text last typed there.
    const bool resumed =
        typed != typing.end() && (widget_is_active(site.id) || about_to_be_clicked(width));
    std::string shown = resumed ? typed->second : tomldoc::to_string(date_time);
    auto result = gui::text_field(site.id, shown, {.width = width});
    const bool focused = ImGui::IsItemActive();
    if (ImGui::IsItemActivated() && typed != typing.end() && typed->second != shown) {
        // Activated some other way, from the stored value: the old typed text would otherwise
        // be taken for a new edit.
        typing.erase(typed);
    }
    if (result.changed) {
        typing[key] = shown;
    }
    auto parsed = tabulet_core::parse_date_time_entry(shown);
    if (!parsed) {
        note_row_message(tr("not a date or time; not saved"));
    } else if (result.changed) {
        site.value.assign(*parsed);
    }
    return focused;
}

// Each kind of scalar to the function that draws it; arrays and inline tables are sections of
// their own and have no field. Drawing may assign to the value, so the alternative it was given
// is copied first (numbers, booleans and date-times are passed by value, a string is copied
// before anything is assigned).
struct DrawField {
    const FieldSite& site;
    bool operator()(const std::string& text) const { return string_field(site, text); }
    bool operator()(std::int64_t number) const { return integer_field(site, number); }
    bool operator()(double number) const { return float_field(site, number); }
    bool operator()(bool checked) const { return boolean_field(site, checked); }
    bool operator()(tomldoc::DateTime date_time) const { return date_time_field(site, date_time); }
    bool operator()(const tomldoc::Array&) const { return false; }
    bool operator()(const tomldoc::InlineTable&) const { return false; }
};

// Draws the control for one scalar value and, when it is editable, its kind menu.
FieldResult value_field(const Frame& frame, const KeyPath& path, tomldoc::Value& value,
                        const Place& place) {
    PathScope scope(path);
    const FieldSite site{frame, value, value_field_id(path), frame.policy.is_locked(path)};
    FieldResult result{std::visit(DrawField{site}, value.data)};
    if (!site.locked) {
        ImGui::SameLine();
        const bool comments = !place.in_inline_table;
        result.choice = controls::kind_menu(
            tabulet_core::kind_label(tabulet_core::kind_of(value)), place.kinds,
            tabulet_core::kind_of(value),
            [&](tabulet_core::ValueKind kind) {
                return tabulet_core::convert_to_kind(value, kind).has_value();
            },
            comments, comments && !tabulet_core::read_beside_comment(beside_text(value)));
    }
    return result;
}

// `depth`: how deep the table or array is nested, as tabulet_core::edits::too_deep counts it.
template <typename Table>
void table_rows(const Frame& frame, const KeyPath& path, Table& table,
                std::span<const tabulet_core::ValueKind> kinds, std::size_t depth);
void array_rows(const Frame& frame, const KeyPath& path, tomldoc::Array& array, std::size_t depth);

// A kind-menu choice that is a comment action or a retyping of the node.
void handle_choice(const KeyPath& path, std::string_view key, const Place& place,
                   tomldoc::DecorText* above, tomldoc::DecorText* beside,
                   tabulet_core::ValueKind choice) {
    if (choice == tabulet_core::CHOICE_ADD_COMMENT_ABOVE && above != nullptr) {
        add_comment_above(path, *above);
    } else if (choice == tabulet_core::CHOICE_ADD_COMMENT_BESIDE && beside != nullptr) {
        add_comment_beside(path, *beside);
        // An element's comment must end its line, or the "," or "]" after it would become
        // part of the comment.
        if (place.is_element() && beside->value_or("").find('\n') == std::string::npos) {
            *beside = beside->value_or("") + '\n';
        }
    } else if (choice <= tabulet_core::KIND_TABLE) {
        set_retype(place, key, choice);
    }
}

// A scalar under a key or as an array element (whose "above" block the caller draws).
void value_row(const Frame& frame, const KeyPath& path, std::string_view key, tomldoc::Value& value,
               const Place& place) {
    const bool locked = frame.policy.is_locked(path);
    if (out_of_view()) {
        PathScope scope(path);
        if (!field_is_live(value_field_id(path)) &&
            !field_is_live(comment_field_id(path, tabulet_core::CommentPlace::Beside, 0)) &&
            (locked || !field_is_live(controls::key_field_id(path)))) {
            empty_row();
            return;
        }
    }
    Row row;
    bool focused = key_column(path, key, place, locked);
    FieldResult field = value_field(frame, path, value, place);
    focused |= field.focused;
    if (auto beside = tabulet_core::read_beside_comment(beside_text(value))) {
        // Beside its value when it fits there, else on a line of its own under the value, so
        // that it does not hide off to the right.
        const float value_left = ImGui::GetItemRectMin().x;
        ImGui::SameLine();
        float width = ImGui::GetContentRegionAvail().x - (locked ? 0.0f : remove_button_room());
        if (width < beside_comment_room(*beside)) {
            ImGui::NewLine();
            ImGui::SetCursorScreenPos(ImVec2(value_left, ImGui::GetCursorScreenPos().y));
            width = ImGui::GetContentRegionAvail().x - (locked ? 0.0f : remove_button_room());
        }
        focused |= beside_comment(path, beside_text(value), width);
    }
    bool remove = false;
    if (!locked) {
        ImGui::SameLine();
        PathScope scope(path);
        remove = controls::remove_button(remove_hover(place));
    }
    row.finish(focused, path);
    draw_row_message();
    if (remove) {
        set_remove(place, key);
    }
    handle_choice(path, key, place, place.above, &beside_text(value), field.choice);
}

// The row at the top of an unlocked section: its key-name field (or "[i]"), its kind menu and
// its remove button. `kinds` and `enabled` make the menu.
void section_action_row(const KeyPath& path, std::string_view key, const Place& place,
                        std::string_view kind, tabulet_core::ValueKind current,
                        const std::function<bool(tabulet_core::ValueKind)>& enabled) {
    Row row;
    bool focused = key_column(path, key, place, false);
    tabulet_core::ValueKind choice;
    bool remove;
    {
        PathScope scope(path);
        choice =
            controls::kind_menu(kind, place.kinds, current, enabled, !place.in_inline_table, false);
        ImGui::SameLine();
        remove = controls::remove_button(remove_hover(place));
    }
    row.finish(focused, path);
    draw_row_message();
    if (remove) {
        set_remove(place, key);
    }
    handle_choice(path, key, place, place.above, nullptr, choice);
}

// An array or inline table under a key or as an element; `key_prefix` is the key's prefix, or
// null for an element (the array draws its "above" block).
void container_row(const Frame& frame, const KeyPath& path, std::string_view title,
                   tomldoc::Value& value, tomldoc::DecorText* key_prefix, const Place& place,
                   std::size_t depth) {
    if (key_prefix != nullptr) {
        comment_block(path, tabulet_core::CommentPlace::Above, *key_prefix);
    }
    if (tabulet_core::read_beside_comment(beside_text(value))) {
        Row row;
        row.finish(beside_comment(path, beside_text(value)), path);
    }
    if (!section(frame, title, path)) {
        return;
    }
    ImGui::Indent();
    auto* table = std::get_if<tomldoc::InlineTable>(&value.data);
    if (!frame.policy.is_locked(path)) {
        if (table != nullptr) {
            // Only a standard table can hold the table this would become.
            const bool can_be_table =
                !place.is_element() &&
                std::ranges::find(place.kinds, tabulet_core::KIND_TABLE) != place.kinds.end();
            section_action_row(path, title, place,
                               tabulet_core::kind_label(tabulet_core::KIND_INLINE_TABLE),
                               tabulet_core::KIND_INLINE_TABLE, [&](tabulet_core::ValueKind kind) {
                                   return can_be_table && kind == tabulet_core::KIND_TABLE;
                               });
        } else {
            section_action_row(path, title, place,
                               tabulet_core::kind_label(tabulet_core::KIND_ARRAY),
                               tabulet_core::KIND_ARRAY, [&](tabulet_core::ValueKind kind) {
                                   return tabulet_core::convert_to_kind(value, kind).has_value();
                               });
        }
    }
    if (table != nullptr) {
        table_rows(frame, path, *table, tabulet_core::VALUE_KINDS, depth);
    } else if (auto* array = std::get_if<tomldoc::Array>(&value.data)) {
        array_rows(frame, path, *array, depth);
    }
    ImGui::Unindent();
}

void table_section(const Frame& frame, const KeyPath& path, tomldoc::Entry& entry,
                   tomldoc::Table& table, const Place& place, std::size_t depth) {
    comment_block(path, tabulet_core::CommentPlace::AboveKey, entry.key.decor.prefix);
    comment_block(path, tabulet_core::CommentPlace::Above, table.decor.prefix);
    if (!section(frame, *entry.key.text, path)) {
        return;
    }
    ImGui::Indent();
    if (!frame.policy.is_locked(path)) {
        Place own = place;
        own.above = &table.decor.prefix;
        section_action_row(
            path, *entry.key.text, own, tabulet_core::kind_label(tabulet_core::KIND_TABLE),
            tabulet_core::KIND_TABLE,
            [](tabulet_core::ValueKind kind) { return kind == tabulet_core::KIND_INLINE_TABLE; });
    }
    table_rows(frame, path, table, tabulet_core::TABLE_KINDS, depth);
    ImGui::Unindent();
}

void array_of_tables_section(const Frame& frame, const KeyPath& path, tomldoc::Entry& entry,
                             tomldoc::ArrayOfTables& tables, const Place& place,
                             std::size_t depth) {
    comment_block(path, tabulet_core::CommentPlace::Above, entry.key.decor.prefix);
    if (!section(frame, *entry.key.text, path)) {
        return;
    }
    ImGui::Indent();
    if (!frame.policy.is_locked(path)) {
        section_action_row(path, *entry.key.text, place, tr("array of tables"),
                           tabulet_core::NO_KIND, [](tabulet_core::ValueKind) { return false; });
    }
    for (std::size_t i = 0; i < tables.tables.size(); ++i) {
        auto& table = tables.tables[i];
        KeyPath table_path = child_path(path, element_label(i));
        comment_block(table_path, tabulet_core::CommentPlace::Above, table.decor.prefix);
        if (section(frame, element_label(i), table_path)) {
            ImGui::Indent();
            table_rows(frame, table_path, table, tabulet_core::TABLE_KINDS, depth);
            ImGui::Unindent();
        }
    }
    ImGui::Unindent();
}

template <typename Table>
void table_rows(const Frame& frame, const KeyPath& path, Table& table,
                std::span<const tabulet_core::ValueKind> kinds, std::size_t depth) {
    std::vector<std::string> siblings;
    siblings.reserve(table.entries.size());
    for (const auto& entry : table.entries) {
        siblings.emplace_back(*entry.key.text);
    }
    tabulet_core::edits::PendingTableEdit pending;
    for (auto& entry : table.entries) {
        KeyPath child = child_path(path, std::string(*entry.key.text));
        const Place place{.kinds = kinds,
                          .above = &entry.key.decor.prefix,
                          .siblings = siblings,
                          .table_edit = &pending,
                          .in_inline_table = std::is_same_v<Table, tomldoc::InlineTable>};
        if (auto* value = entry.item.as_value()) {
            if (is_scalar(*value)) {
                comment_block(child, tabulet_core::CommentPlace::Above, entry.key.decor.prefix);
                value_row(frame, child, *entry.key.text, *value, place);
            } else {
                container_row(frame, child, *entry.key.text, *value, &entry.key.decor.prefix, place,
                              depth + 1);
            }
        } else if (auto* inner = entry.item.as_table()) {
            table_section(frame, child, entry, *inner, place, depth + 1);
        } else if (auto* tables = entry.item.as_array_of_tables()) {
            array_of_tables_section(frame, child, entry, *tables, place, depth + 1);
        }
    }
    if (!frame.policy.is_sealed(path)) {
        controls::add_key_row(path, siblings, kinds, pending);
    }
    apply_unless_too_deep(table, pending, depth);
}

void array_rows(const Frame& frame, const KeyPath& path, tomldoc::Array& array, std::size_t depth) {
    tabulet_core::edits::PendingArrayEdit pending;
    for (std::size_t i = 0; i < array.values.size(); ++i) {
        auto& element = array.values[i];
        std::string label = element_label(i);
        KeyPath child = child_path(path, label);
        const Place place{.kinds = tabulet_core::VALUE_KINDS,
                          .above = &element.decor.prefix,
                          .array_edit = &pending,
                          .index = i};
        comment_block(child, tabulet_core::CommentPlace::Above, element.decor.prefix);
        if (is_scalar(element)) {
            value_row(frame, child, label, element, place);
        } else {
            container_row(frame, child, label, element, nullptr, place, depth + 1);
        }
    }
    // Comments after the last element, before "]".
    comment_block(path, tabulet_core::CommentPlace::Trailing, array.trailing);
    if (!frame.policy.is_sealed(path)) {
        controls::add_element_row(path, pending);
    }
    apply_unless_too_deep(array, pending, depth);
}

std::size_t count_item(const tomldoc::Item& item);

std::size_t count_entries(const std::vector<tomldoc::Entry>& entries) {
    std::size_t rows = 0;
    for (const auto& entry : entries) {
        rows += count_item(entry.item);
    }
    return rows;
}

std::size_t count_item(const tomldoc::Item& item) {
    if (const auto* value = item.as_value()) {
        if (const auto* table = std::get_if<tomldoc::InlineTable>(&value->data)) {
            return 1 + count_entries(table->entries);
        }
        return 1;
    }
    if (const auto* table = item.as_table()) {
        return 1 + count_entries(table->entries);
    }
    if (const auto* tables = item.as_array_of_tables()) {
        std::size_t rows = 0;
        for (const auto& table : tables->tables) {
            rows += 1 + count_entries(table.entries);
        }
        return rows;
    }
    return 0;
}

} // namespace

std::string join_path(const KeyPath& path) {
    std::string joined;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) {
            joined += '.';
        }
        joined += path[i];
    }
    return joined;
}

std::string value_field_id(const KeyPath& path) {
    return join_path(path);
}

std::string comment_field_id(const KeyPath& path, tabulet_core::CommentPlace place,
                             std::size_t line) {
    return "comment/" + join_path(path) + "/" + std::string(tabulet_core::place_word(place)) + "/" +
           std::to_string(line);
}

std::size_t count_rows(const tomldoc::Table& root) {
    return count_entries(root.entries);
}

void request_open_all(bool expand) {
    gui::memory().insert(gui::memory_id(OPEN_ALL_MEMORY), expand);
}

std::optional<std::string> comment_line_field(std::string_view id, std::string_view current,
                                              float width, bool take_focus) {
    auto& typing = typing_store();
    const ImGuiID key = field_key(id);
    auto typed = typing.find(key);
    std::string text =
        widget_is_active(id) && typed != typing.end() ? typed->second : std::string(current);

    float start = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    gui::weak_label("#");
    ImGui::SameLine();
    float field_width =
        std::max(width - (ImGui::GetCursorPosX() - start), comment_field_least(current));
    const bool* read_only = gui::memory().get<bool>(gui::memory_id(COMMENTS_READ_ONLY_MEMORY));
    if (read_only != nullptr && *read_only) {
        std::string shown(current);
        gui::text_field(id, shown, {.width = field_width, .read_only = true});
        return std::nullopt;
    }
    take_focus = take_focus_request(id) || take_focus;
    if (take_focus) {
        ask_for_frames();
    }
    auto result = gui::text_field(id, text, {.width = field_width, .take_focus = take_focus});
    if (ImGui::IsItemActivated()) {
        typing.erase(key); // nothing typed yet: a leftover entry is not this edit
    }
    if (result.changed) {
        typing[key] = text;
    }
    if (!ImGui::IsItemDeactivated()) {
        return std::nullopt;
    }
    auto entry = typing.find(key);
    if (entry == typing.end()) {
        return std::nullopt;
    }
    std::optional<std::string> committed;
    if (entry->second != current) {
        committed = std::move(entry->second);
    }
    typing.erase(entry);
    return committed;
}

bool comment_block(const KeyPath& path, tabulet_core::CommentPlace place,
                   tomldoc::DecorText& text) {
    PathScope scope(path);
    auto lines = tabulet_core::read_comment_lines(text);
    bool focused = false;
    std::optional<std::pair<std::size_t, std::string>> edit;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string id = comment_field_id(path, place, i);
        if (out_of_view() && !field_is_live(id)) {
            empty_row();
            continue;
        }
        auto committed = comment_line_field(id, lines[i], ImGui::GetContentRegionAvail().x);
        focused = focused || ImGui::IsItemActive();
        if (committed) {
            edit.emplace(i, std::string(textkit::trim_ascii(*committed)));
        }
    }
    if (edit) {
        if (edit->second.empty()) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(edit->first));
        } else {
            lines[edit->first] = std::move(edit->second);
        }
        text = tabulet_core::write_comment_lines(text, lines);
    }
    return focused;
}

bool beside_comment(const KeyPath& path, tomldoc::DecorText& suffix, float width) {
    auto current = tabulet_core::read_beside_comment(suffix);
    if (!current) {
        return false;
    }
    if (width <= 0) {
        width = ImGui::GetContentRegionAvail().x;
    }
    PathScope scope(path);
    auto committed = comment_line_field(
        comment_field_id(path, tabulet_core::CommentPlace::Beside, 0), *current, width);
    bool focused = ImGui::IsItemActive();
    if (committed) {
        auto trimmed = textkit::trim_ascii(*committed);
        suffix = tabulet_core::write_beside_comment(
            suffix, trimmed.empty() ? std::nullopt : std::optional<std::string_view>(trimmed));
    }
    return focused;
}

void add_comment_above(const KeyPath& path, tomldoc::DecorText& prefix) {
    auto lines = tabulet_core::read_comment_lines(prefix);
    lines.emplace_back();
    prefix = tabulet_core::write_comment_lines(prefix, lines);
    PathScope scope(path);
    request_focus(comment_field_id(path, tabulet_core::CommentPlace::Above, lines.size() - 1));
}

void add_comment_beside(const KeyPath& path, tomldoc::DecorText& suffix) {
    suffix = tabulet_core::write_beside_comment(suffix, std::string_view());
    PathScope scope(path);
    request_focus(comment_field_id(path, tabulet_core::CommentPlace::Beside, 0));
}

void add_comment_at_end(tomldoc::Document& document) {
    auto lines = tabulet_core::read_comment_lines(document.trailing);
    lines.emplace_back();
    document.trailing = tabulet_core::write_comment_lines(document.trailing, lines);
    PathScope scope({});
    request_focus(comment_field_id({}, tabulet_core::CommentPlace::Trailing, lines.size() - 1));
}

std::optional<KeyPath> show_document_tree(std::string_view area_id, tomldoc::Document& document,
                                          const EditPolicy& policy) {
    auto& memory = gui::memory();
    const ImGuiID selection = gui::memory_id(SELECTION_MEMORY);
    memory.remove(selection);
    const bool default_open = count_rows(document.root) < DEFAULT_OPEN_LIMIT;
    std::optional<bool> open_all;
    const ImGuiID open_all_key = gui::memory_id(OPEN_ALL_MEMORY);
    if (auto* command = memory.get<bool>(open_all_key)) {
        open_all = *command;
    }
    memory.remove(open_all_key);

    memory.insert(gui::memory_id(COMMENTS_READ_ONLY_MEMORY), policy.comments_read_only());
    ImGui::PushID(area_id.data(), area_id.data() + area_id.size());
    const Frame frame{policy, open_all, default_open};
    table_rows(frame, {}, document.root, tabulet_core::TABLE_KINDS, 0);
    draw_refused_edit();

    gui::space(8);
    if (!tabulet_core::read_comment_lines(document.trailing).empty()) {
        ImGui::Separator();
        comment_block({}, tabulet_core::CommentPlace::Trailing, document.trailing);
    }
    if (!policy.is_sealed({}) && gui::button(tr("add a comment at the end"))) {
        add_comment_at_end(document);
    }
    ImGui::PopID();
    memory.remove(gui::memory_id(COMMENTS_READ_ONLY_MEMORY));

    if (auto* path = memory.get<KeyPath>(selection)) {
        return *path;
    }
    return std::nullopt;
}

} // namespace tabulet

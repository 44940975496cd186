// Drawing the tree: rows for keys and elements, sections for containers, comment blocks. The
// editing controls of an open policy (key-name fields, kind menus, remove buttons, "add" rows)
// belong at the points marked "edit controls"; under a locked and sealed policy none is drawn.
#include "tabulet/tree.hpp"

#include "gui/host.hpp"
#include "gui/memory.hpp"
#include "gui/widgets.hpp"
#include "tabulet_core/text.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

namespace tabulet {

namespace {

constexpr float KEY_COLUMN_WIDTH = 190;
constexpr float VALUE_FIELD_WIDTH = 320;
constexpr float NUMBER_FIELD_WIDTH = 160;
constexpr float MIN_COMMENT_FIELD_WIDTH = 60;

// Focus wanted for a field in the next frame (an "add" action's new comment line).
constexpr std::string_view FOCUS_MEMORY = "tabulet::focus";

float points(float value) {
    return value * gui::Host::current().scale();
}

std::string_view trim(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The key of a field in the typing store and in focus requests: its identifier text hashed into
// the ID stack, which starts with the tree's area.
ImGuiID field_key(std::string_view id) {
    return ImGui::GetID(id.data(), id.data() + id.size());
}

// The ImGui ID of the widget itself; the gui wrappers label a field "##" + identifier.
ImGuiID widget_id(std::string_view id) {
    std::string label = "##" + std::string(id);
    return ImGui::GetID(label.c_str());
}

bool widget_is_active(std::string_view id) {
    ImGuiID active = ImGui::GetActiveID();
    return active != 0 && active == widget_id(id);
}

// Joined paths are ambiguous (the key "a.b" and the key b in the table a both join to "a.b"),
// and two widgets with one ID would take each other's input. Every field is therefore drawn
// inside an ID scope made from the path's parts with their lengths.
class PathScope {
  public:
    explicit PathScope(const KeyPath& path) {
        std::string key;
        for (const auto& part : path) {
            key += std::to_string(part.size());
            key += ':';
            key += part;
        }
        ImGui::PushID(key.data(), key.data() + key.size());
    }
    ~PathScope() { ImGui::PopID(); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;
};

// A field must be drawn while it holds the focus, in the frame it lets go (that frame commits
// its edit) and when it is to take the focus; any other field may be left out of view.
bool field_is_live(std::string_view id);

// Rows out of view are laid out as empty space of the same height: a large document stays cheap
// to draw. Every row of the tree is one frame high.
bool out_of_view() {
    float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    return !ImGui::IsRectVisible(ImVec2(width, ImGui::GetFrameHeight()));
}

void empty_row() {
    ImGui::Dummy(ImVec2(1.0f, ImGui::GetFrameHeight()));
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

bool field_is_live(std::string_view id) {
    ImGuiID widget = widget_id(id);
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    if (context.ActiveId == widget || context.ActiveIdPreviousFrame == widget) {
        return true;
    }
    const ImGuiID* wanted = gui::memory().get<ImGuiID>(gui::memory_id(FOCUS_MEMORY));
    return wanted != nullptr && *wanted == field_key(id);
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
    return gui::collapsing_section(title, "section/" + join_path(path));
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

void key_column(std::string_view key) {
    float start = ImGui::GetCursorPosX();
    // edit controls: an unlocked key gets its key-name field here instead of the label.
    ImGui::AlignTextToFramePadding();
    gui::label(key);
    ImGui::SameLine();
    float column_end = start + points(KEY_COLUMN_WIDTH);
    if (ImGui::GetCursorPosX() < column_end) {
        ImGui::SetCursorPosX(column_end);
    }
}

std::string float_text(double number) {
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    return std::string(buffer, end);
}

// Draws the control for one scalar value; returns whether it holds the keyboard focus.
bool value_field(const Frame& frame, const KeyPath& path, tomldoc::Value& value) {
    PathScope scope(path);
    const bool locked = frame.policy.is_locked(path);
    const std::string id = value_field_id(path);
    const std::string label = "##" + id;
    bool focused = false;

    if (auto* text = std::get_if<std::string>(&value.data)) {
        std::string shown = *text;
        if (locked) {
            if (auto display = frame.policy.display_text(*text)) {
                shown = std::move(*display);
            }
        }
        auto result =
            gui::text_field(id, shown, {.enabled = !locked, .width = points(VALUE_FIELD_WIDTH)});
        focused = ImGui::IsItemActive();
        if (!locked && result.changed) {
            value.assign(std::move(shown));
        }
    } else if (auto* integer = std::get_if<std::int64_t>(&value.data)) {
        std::int64_t number = *integer;
        ImGui::BeginDisabled(locked);
        ImGui::SetNextItemWidth(points(NUMBER_FIELD_WIDTH));
        bool changed = ImGui::DragScalar(label.c_str(), ImGuiDataType_S64, &number, 0.25f);
        focused = ImGui::IsItemActive();
        ImGui::EndDisabled();
        gui::record_last_item(gui::WidgetKind::TextField, id, std::to_string(number));
        if (!locked && changed) {
            value.assign(number);
        }
    } else if (auto* real = std::get_if<double>(&value.data)) {
        double number = *real;
        // The shortest text that reads back, so the field never shows a rounded number.
        std::string format = float_text(number);
        ImGui::BeginDisabled(locked);
        ImGui::SetNextItemWidth(points(NUMBER_FIELD_WIDTH));
        bool changed =
            ImGui::DragScalar(label.c_str(), ImGuiDataType_Double, &number, 0.1f, nullptr, nullptr,
                              format.c_str(), ImGuiSliderFlags_NoRoundToFormat);
        focused = ImGui::IsItemActive();
        ImGui::EndDisabled();
        gui::record_last_item(gui::WidgetKind::TextField, id, float_text(number));
        if (!locked && changed) {
            value.assign(number);
        }
    } else if (auto* boolean = std::get_if<bool>(&value.data)) {
        bool checked = *boolean;
        ImGui::BeginDisabled(locked);
        bool changed = ImGui::Checkbox(label.c_str(), &checked);
        focused = ImGui::IsItemActive();
        ImGui::EndDisabled();
        gui::record_last_item(gui::WidgetKind::Checkbox, id, checked ? "true" : "false");
        if (!locked && changed) {
            value.assign(checked);
        }
    } else if (auto* date_time = std::get_if<tomldoc::DateTime>(&value.data)) {
        auto& typing = typing_store();
        const ImGuiID key = field_key(id);
        const float width = points(VALUE_FIELD_WIDTH);
        auto typed = typing.find(key);
        // ImGui takes a field's text at the moment it is activated, so a click that is about
        // to activate the field must already find the text last typed there.
        bool resumed = typed != typing.end() &&
                       (widget_is_active(id) || (!locked && about_to_be_clicked(width)));
        std::string shown = resumed ? typed->second : tomldoc::to_string(*date_time);
        auto result = gui::text_field(id, shown, {.enabled = !locked, .width = width});
        focused = ImGui::IsItemActive();
        if (ImGui::IsItemActivated() && typed != typing.end() && typed->second != shown) {
            // Activated some other way, from the stored value: the old typed text would
            // otherwise be taken for a new edit.
            typing.erase(typed);
        }
        if (!locked) {
            if (result.changed) {
                typing[key] = shown;
            }
            auto parsed = parse_date_time_entry(shown);
            if (!parsed) {
                ImGui::SameLine();
                gui::error_label(tr("not a date or time; not saved"));
            } else if (result.changed) {
                value.assign(*parsed);
            }
        }
    }
    // edit controls: the kind menu of an unlocked value follows here.
    return focused;
}

void table_rows(const Frame& frame, const KeyPath& path, std::vector<tomldoc::Entry>& entries,
                std::span<const ValueKind> kinds);
void array_rows(const Frame& frame, const KeyPath& path, tomldoc::Array& array);

// A scalar under a key or as an array element (whose "above" block the caller draws).
void value_row(const Frame& frame, const KeyPath& path, std::string_view key,
               tomldoc::Value& value) {
    if (out_of_view()) {
        PathScope scope(path);
        if (!field_is_live(value_field_id(path)) &&
            !field_is_live(comment_field_id(path, CommentPlace::Beside, 0))) {
            empty_row();
            return;
        }
    }
    Row row;
    key_column(key);
    bool focused = value_field(frame, path, value);
    if (read_beside_comment(value.decor.suffix)) {
        ImGui::SameLine();
        // edit controls: less the room of the remove button when the row shows one.
        focused |= beside_comment(path, value.decor.suffix, ImGui::GetContentRegionAvail().x);
    }
    // edit controls: the remove button of an unlocked value ends the row.
    row.finish(focused, path);
}

// An array or inline table under a key or as an element; `key_prefix` is the key's prefix, or
// null for an element (the array draws its "above" block).
void container_row(const Frame& frame, const KeyPath& path, std::string_view title,
                   tomldoc::Value& value, tomldoc::DecorText* key_prefix) {
    if (key_prefix != nullptr) {
        comment_block(path, CommentPlace::Above, *key_prefix);
    }
    if (read_beside_comment(value.decor.suffix)) {
        Row row;
        row.finish(beside_comment(path, value.decor.suffix), path);
    }
    if (!section(frame, title, path)) {
        return;
    }
    ImGui::Indent();
    // edit controls: the section's action row for an unlocked node.
    if (auto* table = std::get_if<tomldoc::InlineTable>(&value.data)) {
        table_rows(frame, path, table->entries, VALUE_KINDS);
    } else if (auto* array = std::get_if<tomldoc::Array>(&value.data)) {
        array_rows(frame, path, *array);
    }
    ImGui::Unindent();
}

void table_section(const Frame& frame, const KeyPath& path, tomldoc::Entry& entry,
                   tomldoc::Table& table) {
    comment_block(path, CommentPlace::AboveKey, entry.key.decor.prefix);
    comment_block(path, CommentPlace::Above, table.decor.prefix);
    if (!section(frame, entry.key.text, path)) {
        return;
    }
    ImGui::Indent();
    // edit controls: the section's action row for an unlocked table.
    table_rows(frame, path, table.entries, TABLE_KINDS);
    ImGui::Unindent();
}

void array_of_tables_section(const Frame& frame, const KeyPath& path, tomldoc::Entry& entry,
                             tomldoc::ArrayOfTables& tables) {
    comment_block(path, CommentPlace::Above, entry.key.decor.prefix);
    if (!section(frame, entry.key.text, path)) {
        return;
    }
    ImGui::Indent();
    // edit controls: the section's action row for an unlocked array of tables.
    for (std::size_t i = 0; i < tables.tables.size(); ++i) {
        auto& table = tables.tables[i];
        KeyPath table_path = child_path(path, element_label(i));
        comment_block(table_path, CommentPlace::Above, table.decor.prefix);
        if (section(frame, element_label(i), table_path)) {
            ImGui::Indent();
            table_rows(frame, table_path, table.entries, TABLE_KINDS);
            ImGui::Unindent();
        }
    }
    ImGui::Unindent();
}

void table_rows(const Frame& frame, const KeyPath& path, std::vector<tomldoc::Entry>& entries,
                std::span<const ValueKind> kinds) {
    (void)kinds; // edit controls: what the "add a key" row offers
    for (auto& entry : entries) {
        KeyPath child = child_path(path, entry.key.text);
        if (auto* value = entry.item.as_value()) {
            if (is_scalar(*value)) {
                comment_block(child, CommentPlace::Above, entry.key.decor.prefix);
                value_row(frame, child, entry.key.text, *value);
            } else {
                container_row(frame, child, entry.key.text, *value, &entry.key.decor.prefix);
            }
        } else if (auto* table = entry.item.as_table()) {
            table_section(frame, child, entry, *table);
        } else if (auto* tables = entry.item.as_array_of_tables()) {
            array_of_tables_section(frame, child, entry, *tables);
        }
    }
    // edit controls: the "add a key" row of an unsealed table, then its pending edit.
}

void array_rows(const Frame& frame, const KeyPath& path, tomldoc::Array& array) {
    for (std::size_t i = 0; i < array.values.size(); ++i) {
        auto& element = array.values[i];
        std::string label = element_label(i);
        KeyPath child = child_path(path, label);
        comment_block(child, CommentPlace::Above, element.decor.prefix);
        if (is_scalar(element)) {
            value_row(frame, child, label, element);
        } else {
            container_row(frame, child, label, element, nullptr);
        }
    }
    // edit controls: the add-element row of an unsealed array, then its pending edit.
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

std::string comment_field_id(const KeyPath& path, CommentPlace place, std::size_t line) {
    return "comment/" + join_path(path) + "/" + std::string(place_word(place)) + "/" +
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
        std::max(width - (ImGui::GetCursorPosX() - start), points(MIN_COMMENT_FIELD_WIDTH));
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

bool comment_block(const KeyPath& path, CommentPlace place, tomldoc::DecorText& text) {
    PathScope scope(path);
    auto lines = read_comment_lines(text);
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
            edit.emplace(i, std::string(trim(*committed)));
        }
    }
    if (edit) {
        if (edit->second.empty()) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(edit->first));
        } else {
            lines[edit->first] = std::move(edit->second);
        }
        text = write_comment_lines(text, lines);
    }
    return focused;
}

bool beside_comment(const KeyPath& path, tomldoc::DecorText& suffix, float width) {
    auto current = read_beside_comment(suffix);
    if (!current) {
        return false;
    }
    if (width <= 0) {
        width = ImGui::GetContentRegionAvail().x;
    }
    PathScope scope(path);
    auto committed =
        comment_line_field(comment_field_id(path, CommentPlace::Beside, 0), *current, width);
    bool focused = ImGui::IsItemActive();
    if (committed) {
        auto trimmed = trim(*committed);
        suffix = write_beside_comment(
            suffix, trimmed.empty() ? std::nullopt : std::optional<std::string_view>(trimmed));
    }
    return focused;
}

void add_comment_above(const KeyPath& path, tomldoc::DecorText& prefix) {
    auto lines = read_comment_lines(prefix);
    lines.emplace_back();
    prefix = write_comment_lines(prefix, lines);
    PathScope scope(path);
    request_focus(comment_field_id(path, CommentPlace::Above, lines.size() - 1));
}

void add_comment_beside(const KeyPath& path, tomldoc::DecorText& suffix) {
    suffix = write_beside_comment(suffix, std::string_view());
    PathScope scope(path);
    request_focus(comment_field_id(path, CommentPlace::Beside, 0));
}

void add_comment_at_end(tomldoc::Document& document) {
    auto lines = read_comment_lines(document.trailing);
    lines.emplace_back();
    document.trailing = write_comment_lines(document.trailing, lines);
    PathScope scope({});
    request_focus(comment_field_id({}, CommentPlace::Trailing, lines.size() - 1));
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

    ImGui::PushID(area_id.data(), area_id.data() + area_id.size());
    const Frame frame{policy, open_all, default_open};
    table_rows(frame, {}, document.root.entries, TABLE_KINDS);

    gui::space(8);
    if (!read_comment_lines(document.trailing).empty()) {
        ImGui::Separator();
        comment_block({}, CommentPlace::Trailing, document.trailing);
    }
    if (!policy.is_sealed({}) && gui::button(tr("add a comment at the end"))) {
        add_comment_at_end(document);
    }
    ImGui::PopID();

    if (auto* path = memory.get<KeyPath>(selection)) {
        return *path;
    }
    return std::nullopt;
}

} // namespace tabulet

// The query row and its help for writing queries: the error mark, the completion list and the
// recall of earlier queries.
#include "app/query_row.hpp"

#include "app/window_focus.hpp"
#include "app_text/app_text.hpp"
#include "boxql/lexer.hpp"
#include "glossa/glossa.hpp"
#include "gui/memory.hpp"
#include "textkit/utf8.hpp"

#include <imgui.h>

#include <algorithm>

namespace app {

using app_text::tr;

// The row is redrawn each frame: query_row takes the keys it wants before drawing the field, and
// the field's callback hands them to assist_query, which answers with at most one edit. What must
// outlast a frame (open list, recall position, draft, pending caret) sits in one QueryAssist in
// the GUI's memory. Completion draws its paths from the key catalogs take_run_keys saves from
// finished runs, looked up by folder. The error mark is worked out afresh from the text and holds
// only while that text is the one that failed.
void remember_query(std::vector<std::string>& history, std::string query) {
    // Erasing before inserting keeps each text once, newest first; the by-value parameter stays
    // valid even if the caller passed an entry of this history.
    std::erase(history, query);
    history.insert(history.begin(), std::move(query));
    if (history.size() > QUERY_HISTORY_SIZE) {
        history.resize(QUERY_HISTORY_SIZE);
    }
}

// Does nothing while the run still has its receiver, and nothing on a second call for the same
// run, so it can be called repeatedly.
void take_run_keys(AppState& state) {
    if (!state.run || state.run->receiver || !state.run->keys) {
        return;
    }
    std::string folder = state.run->source;
    // Must come before the insert below, which moves the folder string this comparison reads.
    // Dropping the older catalog leaves one per folder, the latest in front.
    std::erase_if(state.folder_keys, [&](const FolderKeys& kept) { return kept.folder == folder; });
    state.folder_keys.insert(state.folder_keys.begin(),
                             FolderKeys{std::move(folder), std::move(*state.run->keys)});
    // A moved-from optional still counts as filled; without the reset the next call would replace
    // the catalog just stored with an emptied one.
    state.run->keys.reset();
    if (state.folder_keys.size() > KEPT_FOLDER_KEYS) {
        state.folder_keys.resize(KEPT_FOLDER_KEYS);
    }
}

// The pointer leads into folder_keys, which take_run_keys erases from, inserts into and shortens,
// so it must not be kept past such a call. Folders match by exact spelling.
const query::KeyCatalog* keys_of(const AppState& state, std::string_view folder) {
    for (const FolderKeys& kept : state.folder_keys) {
        if (kept.folder == folder) {
            return &kept.keys;
        }
    }
    return nullptr;
}

std::optional<ErrorMark> error_mark(const AppState& state) {
    const auto& error = state.query_error;
    // An edit to the query or another message in its place retires the mark, since the offset
    // would point into text it was not made for.
    if (!error || error->text != state.query || state.query_message != error->message) {
        return std::nullopt;
    }
    const std::string& text = state.query;
    ErrorMark mark{std::min(error->offset, text.size()), 0};
    // With offset 9 and a token that starts at 9 and is 4 long, the mark is {9, 4}. If no token
    // starts exactly there, the code below marks a single character instead.
    if (auto tokens = boxql::tokenize(text)) {
        for (const boxql::Token& token : *tokens) {
            if (token.start == mark.start) {
                mark.length = token.length; // 0 for the end
                return mark;
            }
        }
    }
    // A lexical error: the character at the offset.
    if (mark.start < text.size()) {
        mark.length = textkit::decode_front(std::string_view(text).substr(mark.start)).length;
    }
    return mark;
}

std::string grouped_count(std::uint64_t n) {
    // TRANSLATORS: the separator between groups of three digits in counts, as in 4,210.
    std::string_view separator = tr(",");
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in where the digits left are a multiple of three: for 4210 that is i =
        // 1 with 3 left, giving 4,210. The i > 0 test keeps 123 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += separator;
        }
        out += digits[i];
    }
    return out;
}

namespace {

// "integer ×4,210, string ×3"
std::string kinds_text(const query::KeyPath& path) {
    std::string out;
    for (const auto& [kind, count] : query::kinds_by_count(path)) {
        if (!out.empty()) {
            out += ", ";
        }
        out += glossa::format_named(tr("{kind} ×{n}"), {{"kind", query::type_class_name(kind)},
                                                        {"n", grouped_count(count)}});
    }
    return out;
}

// The keys already typed must match exactly, while the next one need only begin with the partial
// word, in either case. With key "a" typed and partial "B", a.bc and a.b.c fit, but not a itself.
bool fits(const query::KeyPath& path, const boxql::CompletionPlace& place) {
    // Requiring a strictly longer path also keeps the comparison and the index below within
    // path.keys.
    if (path.keys.size() <= place.keys.size() ||
        !std::equal(place.keys.begin(), place.keys.end(), path.keys.begin())) {
        return false;
    }
    return boxql::starts_with_ignoring_case(path.keys[place.keys.size()], place.partial);
}

} // namespace

// Words come first, then the fitting paths in catalog order; without a catalog there are only
// words. An empty result is returned as nullopt, so a Completion has at least one item, which
// assist_query relies on.
std::optional<Completion> complete_query(std::string_view text, std::size_t caret,
                                         const query::KeyCatalog* keys) {
    auto place = boxql::completion_at(text, caret);
    if (!place) {
        return std::nullopt;
    }
    Completion completion;
    for (std::string_view word : place->words) {
        completion.items.push_back(CompletionItem{std::string(word), std::string(word), true});
    }
    if (place->path && keys != nullptr) {
        for (const query::KeyPath& path : keys->paths) {
            if (!fits(path, *place)) {
                continue;
            }
            // A path whose tabulets() count equals its Table count is inserted without a space
            // after it, so typing can go on right behind it.
            const bool table_only =
                path.tabulets() == path.kinds[static_cast<std::size_t>(query::TypeClass::Table)];
            completion.items.push_back(CompletionItem{
                path.text,
                glossa::format_named(tr("{path} — {kinds}"),
                                     {{"path", path.text}, {"kinds", kinds_text(path)}}),
                !table_only});
        }
    }
    if (completion.items.empty()) {
        return std::nullopt;
    }
    // Moved only now, because the loop above still reads the place through fits.
    completion.place = std::move(*place);
    return completion;
}

namespace {

gui::FieldEdit replace_all(std::string_view text, std::string replacement) {
    // Read before the move below, which may leave the string empty.
    std::size_t caret = replacement.size();
    return gui::FieldEdit{0, text.size(), std::move(replacement), caret};
}

// The earlier query `steps` back from the text being written (0: that text itself), skipping
// entries equal to what the field shows.
std::optional<gui::FieldEdit> recall(QueryAssist& assist, int direction, std::string_view text,
                                     const std::vector<std::string>& history) {
    // Position 0 is the text being written and n is history[n - 1]. Leaving 0 saves the text as
    // the draft, so that stepping back down can restore it.
    if (assist.recalled == 0) {
        if (direction < 0) {
            return std::nullopt;
        }
        assist.draft = std::string(text);
    }
    std::size_t at = assist.recalled;
    auto shown = [&](std::size_t n) -> std::string_view {
        return n == 0 ? std::string_view(assist.draft) : std::string_view(history[n - 1]);
    };
    // With history {"b", "a"} and "b" in the field, one step up passes position 1, which would
    // change nothing visible, and lands on "a" at 2. Position 0 is accepted even if equal, so the
    // way back to the draft always ends.
    do {
        if (direction > 0 ? at >= history.size() : at == 0) {
            // Running off either end leaves the recall position and the field as they were.
            return std::nullopt;
        }
        at = direction > 0 ? at + 1 : at - 1;
    } while (at != 0 && shown(at) == text);
    assist.recalled = at;
    return replace_all(text, std::string(shown(at)));
}

// Computes the text the field will hold once the edit is made. The start must lie within the text,
// as substr throws beyond it; the end is clamped.
std::string applied(std::string_view text, const gui::FieldEdit& edit) {
    std::string out(text.substr(0, edit.start));
    out += edit.text;
    out += text.substr(std::min(edit.end, text.size()));
    return out;
}

} // namespace

// A pending caret move comes first, then the open list, then opening a list, then Down to the
// results, then recall. The later branches test for an edit already made so that they cannot
// overwrite it.
std::optional<gui::FieldEdit> assist_query(QueryAssist& assist, gui::FieldKey key, TakenKeys taken,
                                           std::string_view text, std::size_t caret,
                                           const std::vector<std::string>& history,
                                           const query::KeyCatalog* keys) {
    // seen already includes the edit returned last time, so a recalled query does not pass for
    // typing. Otherwise a second Up would overwrite the draft and start over.
    if (text != assist.seen) {
        assist.recalled = 0; // the user edited: the text being written is this one now
    }
    assist.caret = caret;
    if (taken.tab) {
        key = gui::FieldKey::Tab;
    }
    std::optional<gui::FieldEdit> edit;
    if (assist.put_caret) {
        // An empty replacement at the caret changes no text and only moves the caret; the clamp
        // covers text that has become shorter since the click.
        edit = gui::FieldEdit{caret, caret, {}, std::min(*assist.put_caret, text.size())};
        assist.put_caret.reset();
        assist.open = false;
    } else if (assist.open) {
        // Rebuilt on every call, since the items and the offsets in the place hold only for the
        // current text and caret. If nothing fits any more, the key goes on to the branches for a
        // closed list.
        assist.list = complete_query(text, caret, keys);
        if (!assist.list) {
            assist.open = false;
        }
    }
    if (assist.open) {
        const std::size_t count = assist.list->items.size();
        // The rebuilt list may be shorter: a choice of 7 among 3 items becomes 2. The count is at
        // least 1, so the subtraction cannot wrap.
        assist.chosen = std::min(assist.chosen, count - 1);
        if (key == gui::FieldKey::Tab || taken.accept) {
            const CompletionItem& item = assist.list->items[assist.chosen];
            boxql::CompletionEdit made =
                boxql::completion_edit(text, assist.list->place, item.insert, item.space_after);
            edit = gui::FieldEdit{made.start, made.end, std::move(made.text), made.caret};
            assist.open = false;
        } else if (taken.close) {
            assist.open = false;
        } else if (key == gui::FieldKey::Up) {
            // The choice wraps round: with 3 items, Up from 0 gives 2, and Down from 2 gives 0.
            assist.chosen = assist.chosen == 0 ? count - 1 : assist.chosen - 1;
        } else if (key == gui::FieldKey::Down) {
            assist.chosen = assist.chosen + 1 == count ? 0 : assist.chosen + 1;
        }
    } else if (!edit && (key == gui::FieldKey::Tab || taken.open)) {
        assist.list = complete_query(text, caret, keys);
        assist.open = assist.list.has_value();
        assist.chosen = 0;
    } else if (!edit && key == gui::FieldKey::Down && assist.recalled == 0) {
        assist.to_results = true; // below the text being written: the results
    } else if (!edit && (key == gui::FieldKey::Up || key == gui::FieldKey::Down)) {
        edit = recall(assist, key == gui::FieldKey::Up ? 1 : -1, text, history);
    }
    if (!assist.open) {
        assist.list.reset();
    }
    // Stores the text as it will be after the edit, for the comparison at the start of the next
    // call.
    assist.seen = edit ? applied(text, *edit) : std::string(text);
    return edit;
}

namespace {

constexpr std::size_t LIST_ROWS = 12;

// The completion list under the place being completed; drawn as a tooltip, so that it takes
// neither the focus nor the mouse from the field.
void completion_list(const QueryAssist& assist, const gui::TextFieldResult& field,
                     std::string_view text) {
    const Completion& list = *assist.list;
    const std::size_t start = std::min(list.place.replace_start, text.size());
    // Measures the text before the completed word to put the list under it, but never left of the
    // field's own edge.
    const float x = field.text_origin.x + ImGui::CalcTextSize(text.data(), text.data() + start).x;
    ImGui::SetNextWindowPos(ImVec2(std::max(x, field.min.x), field.max.y));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoInputs |
                                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    // Opaque, so that the results under it do not show through.
    ImVec4 background = ImGui::GetStyleColorVec4(ImGuiCol_PopupBg);
    background.w = 1.0f;
    ImGui::PushStyleColor(ImGuiCol_PopupBg, background);
    ImGui::Begin("query completion", nullptr, flags);
    // A window of LIST_ROWS items that keeps the chosen one in view.
    const std::size_t count = list.items.size();
    // Choice 11 still shows items 0 to 11; choice 12 shows 1 to 12, with the chosen one last.
    std::size_t first = assist.chosen >= LIST_ROWS ? assist.chosen - LIST_ROWS + 1 : 0;
    const std::size_t last = std::min(count, first + LIST_ROWS);
    for (std::size_t i = first; i < last; ++i) {
        // The index gives each row its own identifier even where two labels are equal.
        ImGui::PushID(static_cast<int>(i));
        gui::selectable(list.items[i].label, i == assist.chosen);
        ImGui::PopID();
    }
    ImGui::End();
    ImGui::PopStyleColor();
}

} // namespace

QueryAssist& query_assist() {
    return gui::memory().get_or_insert<QueryAssist>(gui::memory_id("quirebox-query::query-assist"));
}

// With the list closed, Tab completes only if part of the word stands before the caret: a replace
// start of 7 with the caret at 9 does, one equal to the caret does not.
bool tab_completes(const AppState& state) {
    const QueryAssist& assist = query_assist();
    if (assist.open) {
        return true;
    }
    // The caret dates from the last assist_query call, and the query may have been shortened
    // since.
    const std::size_t caret = std::min(assist.caret, state.query.size());
    auto place = boxql::completion_at(state.query, caret);
    return place && place->replace_start < caret;
}

void query_row(AppState& state, const gui::GuiHandle& gui) {
    // Running a query gives the field the focus back in the next frame.
    ImGuiID refocus_key = gui::memory_id("quirebox-query::refocus-query");
    bool& refocus = gui::memory().get_or_insert<bool>(refocus_key, false);
    WindowFocus& focus = window_focus();
    bool take_focus = refocus || focus_wanted(FocusStop::Query);
    // Cleared once read, so one request takes the focus for one frame only; the inserts further
    // down set it again for the next.
    refocus = false;
    auto& assist = query_assist();

    bool clicked = gui::button(tr("Run"));
    ImGui::SameLine();
    bool has_folder = state.folder.has_value();

    TakenKeys taken;
    bool into_results = false;
    if (has_folder && gui::text_field_focused("query")) {
        taken.open = gui::take_key_press(ImGuiKey_Space, true);
        taken.tab = focus.tab_to_query;
        into_results = gui::take_key_press(ImGuiKey_DownArrow, true);
        // Enter is taken only while the list is open, where it accepts the chosen item; otherwise
        // it is left for the field to submit. Likewise the first Escape closes the list and the
        // next one leaves the field.
        if (assist.open) {
            taken.accept =
                gui::take_key_press(ImGuiKey_Enter) || gui::take_key_press(ImGuiKey_KeyPadEnter);
            taken.close = gui::take_key_press(ImGuiKey_Escape);
        } else if (gui::take_key_press(ImGuiKey_Escape)) {
            gui::leave_text_field();
        }
    }
    // Reset before the field runs its callback, so that a true value afterwards comes from this
    // frame's key.
    assist.to_results = false;
    const query::KeyCatalog* keys = state.folder ? keys_of(state, state.folder->string()) : nullptr;
    auto field = gui::text_field(
        "query", state.query,
        {.hint = "select *",
         .enabled = has_folder,
         .width = -FLT_MIN,
         .take_focus = take_focus && has_folder,
         .assist =
             [&](gui::FieldKey key, std::string_view text, std::size_t caret) {
                 // Captures this function's locals by reference, so it may be called only while
                 // text_field runs.
                 return assist_query(assist, key, taken, text, caret, state.query_history, keys);
             },
         .select_all = focus.select_text});
    focus.query_field = field.id;
    if (take_focus && has_folder) {
        take_focus_request();
    }
    if (field.focused) {
        focus.select_text = false;
    }
    if ((into_results || assist.to_results) && has_folder) {
        focus.want = FocusStop::Table;
        focus.by_keys = true;
        assist.to_results = false;
    }
    // A field without focus gets no list keys, so the list is dropped before the drawing step
    // below.
    if (!field.focused) {
        assist.open = false;
        assist.list.reset();
    }
    if (auto mark = error_mark(state)) {
        gui::text_mark(field, state.query, mark->start, mark->length);
    }
    if (assist.open && assist.list) {
        completion_list(assist, field, state.query);
    }
    if (has_folder && (clicked || field.submitted)) {
        run_query(state, gui);
        gui::memory().insert<bool>(refocus_key, true);
    }
    if (state.query_message) {
        gui::error_label(*state.query_message);
        // A click on a parse error puts the text cursor where the query fails.
        if (auto mark = error_mark(state); mark && has_folder && ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
                // Only assist_query carries this out, from the field's callback, so the focus is
                // asked for along with it.
                assist.put_caret = mark->start;
                gui::memory().insert<bool>(refocus_key, true);
            }
        }
    }
}

} // namespace app

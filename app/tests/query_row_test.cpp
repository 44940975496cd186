// The query row's help for writing queries, through the frame function: the parse error's mark
// and the click on its message, the completion list and its keys, and the recall of earlier
// queries.
#include "app/query_row.hpp"

#include "run_fixture.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

namespace {

using app_test::finish_run;
using app_test::Scratch;
using app_test::Window;
using gui::WidgetKind;

// Works the query row of a window over three small containers and checks what it draws and what it
// leaves in AppState. A test puts text in place with write(), sends keys with press() or
// ctrl_space(), and reads the widgets recorded by the harness through field(), list(), chosen()
// and mark(). The set-up finishes a first run, because the completion list offers the keys that
// the last run found. Two tests at the end cover label texts and the query history without a
// window.
class QueryRow : public ::testing::Test {
  protected:
    void SetUp() override {
        app_test::set_language_environment(nullptr, "C");
        // The values are picked for the completion labels: pages is an integer in a and c but a
        // string in b, which gives "integer ×2, string ×1"; a has a key inside a table, and c a
        // key that has to be quoted.
        folder.container("a.qbox", "pages = 3\ntitle = \"alpha\"\n[owner]\nname = \"Ann\"");
        folder.container("b.qbox", "pages = 'many'\ntitle = \"beta\"");
        folder.container("c.qbox", "pages = 40\n\"odd key\" = true");
        window.emplace(folder.path().string());
        // Every test starts from a finished run: its keys feed the completion list, and its
        // "select *" is the oldest entry of the history.
        finish_run(*window);
    }

    void draw() { window->draw(); }
    std::function<void()> drawer() {
        return [this] { draw(); };
    }
    app::AppState& state() { return window->app->state; }
    gui::testing::Harness& ui() { return window->ui; }
    const gui::WidgetRecord& field() {
        const auto* r = ui().find("query", WidgetKind::TextField);
        EXPECT_NE(r, nullptr);
        return *r;
    }

    // Replaces the query text with `text` in a focused field, the caret at its end, with no
    // list open (an open list follows the typing).
    void write(std::string_view text) {
        if (!list().empty()) {
            press(ImGuiKey_Escape);
        }
        if (!field().focused) {
            // A failed ASSERT leaves only write(), not the test that called it; the test goes on
            // with the failure recorded.
            ASSERT_TRUE(ui().click("query", drawer(), WidgetKind::TextField));
        }
        // Selects the whole text with Ctrl+A so that the one Backspace below empties the field,
        // whatever its length. A frame has to be drawn while both keys are down, or the field
        // would not see the shortcut.
        ui().key(ImGuiKey_A, true);
        // ImGui::GetIO() belongs to the current context, so this harness's context is made current
        // before its Ctrl state is changed.
        ImGui::SetCurrentContext(ui().host().imgui());
        ImGui::GetIO().KeyCtrl = true;
        draw_frame();
        // Ctrl has to be up again before the text is typed: an ImGui text field ignores characters
        // that arrive while Ctrl alone is held.
        ImGui::GetIO().KeyCtrl = false;
        ui().key(ImGuiKey_A, false);
        ui().press_key(ImGuiKey_Backspace, drawer());
        ui().type(text);
        draw_frame();
        ASSERT_EQ(state().query, text);
    }
    void draw_frame() { ui().frame(drawer()); }
    void press(ImGuiKey key) { ui().press_key(key, drawer()); }
    // Holds Ctrl for the key press only and draws one more frame after letting go, so that the
    // tests read the list as it stands without the modifier.
    void ctrl_space() {
        ImGui::SetCurrentContext(ui().host().imgui());
        ImGui::GetIO().KeyCtrl = true;
        press(ImGuiKey_Space);
        ImGui::GetIO().KeyCtrl = false;
        draw_frame();
    }

    // The labels of the completion list as drawn, and which one is chosen.
    std::vector<std::string> list() {
        std::vector<std::string> out;
        for (const auto* r : ui().in_panel("query completion")) {
            if (r->kind == WidgetKind::Selectable) {
                out.push_back(r->text);
            }
        }
        return out;
    }
    // Gives an empty string both when no list is drawn and when none of its entries is chosen.
    std::string chosen() {
        for (const auto* r : ui().in_panel("query completion")) {
            if (r->kind == WidgetKind::Selectable && r->checked) {
                return r->text;
            }
        }
        return {};
    }
    bool listed(std::string_view label) {
        auto items = list();
        return std::find(items.begin(), items.end(), label) != items.end();
    }
    // Gives the first mark drawn, or null when nothing is marked. The pointer refers to a recorded
    // widget, so it is used before the next frame is drawn.
    const gui::WidgetRecord* mark() {
        for (const auto& r : ui().widgets()) {
            if (r.kind == WidgetKind::Mark) {
                return &r;
            }
        }
        return nullptr;
    }

    Scratch folder;
    std::optional<Window> window;
};

TEST_F(QueryRow, TheErrorMarkLandsOnTheBytesOfTheOffendingTokenInMultiByteText) {
    struct Case {
        std::string_view query;
        std::string_view marked; // the text under the mark
        std::string_view before; // the text in front of it
    };
    // The queries hold letters of two bytes each in front of the error, so a mark placed by mixing
    // up byte offsets and character counts would land to the right or left of the expected token.
    constexpr Case CASES[] = {
        {"select größe", "ö", "select gr"}, // a lexical error: the character
        {"select 'größe' where 'ünï' = x", "x", "select 'größe' where 'ünï' = "}, // the token
        {"select 'größe' limit 'ä'", "'ä'", "select 'größe' limit "},
        {"select 'größe' where", "", "select 'größe' where"}, // the end
    };
    for (const Case& c : CASES) {
        write(c.query);
        press(ImGuiKey_Enter);
        draw_frame();
        ASSERT_TRUE(state().query_message.has_value()) << c.query;
        const auto* r = mark();
        ASSERT_NE(r, nullptr) << c.query;
        EXPECT_EQ(r->text, c.marked) << c.query;
        EXPECT_TRUE(r->error);
        ImGui::SetCurrentContext(ui().host().imgui());
        // The text starts one frame padding inside the field; the mark has to begin there plus the
        // drawn width of the text before it.
        const float origin = field().min.x + ImGui::GetStyle().FramePadding.x;
        // CalcTextSize reads up to a NUL, which a string_view does not promise, so the texts are
        // copied into strings.
        const std::string before(c.before);
        EXPECT_NEAR(r->min.x, origin + ImGui::CalcTextSize(before.c_str()).x, 0.5f) << c.query;
        // At the end of the query there is no character to mark, and the mark is expected to be as
        // wide as one blank.
        const std::string marked(c.marked.empty() ? " " : c.marked);
        EXPECT_NEAR(r->max.x - r->min.x, ImGui::CalcTextSize(marked.c_str()).x, 0.5f) << c.query;
        // The message under the row is unchanged.
        EXPECT_TRUE(ui().find(*state().query_message, WidgetKind::Label)->error);
    }
    // Editing the text takes the mark away; the message stays until the next run.
    ui().type("z");
    draw_frame();
    EXPECT_EQ(mark(), nullptr);
    EXPECT_TRUE(state().query_message.has_value());
}

TEST_F(QueryRow, AClickOnTheErrorMessagePutsTheCursorAtItsOffset) {
    write("select * where 'größe' = x and y");
    press(ImGuiKey_Enter);
    draw_frame();
    const std::string message = *state().query_message;
    // The offset counts bytes: 15 for "select * where ", 9 for the quoted word, whose ö and ß take
    // two each, and 3 for " = " make 27.
    EXPECT_EQ(message, "parse error at offset 27: expected a value to compare against, found "
                       "`x`; a string literal needs quotes");
    ASSERT_TRUE(ui().click(message, drawer(), WidgetKind::Label));
    draw_frame();
    draw_frame();
    EXPECT_TRUE(field().focused);
    EXPECT_EQ(field().caret, 27u);
    // Typing goes in there.
    ui().type("'");
    draw_frame();
    EXPECT_EQ(state().query, "select * where 'größe' = 'x and y");
}

TEST_F(QueryRow, TabCompletesAHalfTypedWordAndOtherwiseMovesTheFocusOn) {
    write("s");
    press(ImGuiKey_Tab);
    EXPECT_EQ(list(), std::vector<std::string>{"select"});
    EXPECT_TRUE(field().focused) << "Tab in a half typed word must not move the focus";
    press(ImGuiKey_Tab);
    EXPECT_EQ(state().query, "select ");
    EXPECT_TRUE(list().empty());
    // The insertion adds a blank after the word, so the caret stands behind six letters and one
    // blank.
    EXPECT_EQ(field().caret, 7u);

    // After a blank nothing is half typed: the focus moves on, the text stays; Ctrl+Space
    // still opens the list there.
    press(ImGuiKey_Tab);
    EXPECT_FALSE(field().focused);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(state().query, "select ");
    write("");
    ctrl_space();
    EXPECT_EQ(list(), std::vector<std::string>{"select"});
}

TEST_F(QueryRow, AfterWhereTheListHoldsConditionWordsAndTheKeysOfTheLastRunWithKinds) {
    write("select * where ");
    ctrl_space();
    const auto items = list();
    ASSERT_GE(items.size(), 3u);
    // Only the first three entries are compared in order, as the keys of the run share the list
    // with them; two of those are looked for by label below.
    EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + 3),
              (std::vector<std::string>{"not", "exists", "@path"}));
    EXPECT_TRUE(listed("pages — integer ×2, string ×1"));
    EXPECT_TRUE(listed("\"odd key\" — boolean ×1"));
    // Typing narrows the list to the keys that fit.
    ui().type("ow");
    draw_frame();
    // Both the table and the key inside it fit "ow", and each has its own entry, so the arrow
    // below has a second one to move to.
    EXPECT_EQ(list(), (std::vector<std::string>{"owner — table ×1", "owner.name — string ×1"}));
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(chosen(), "owner.name — string ×1");
    press(ImGuiKey_Enter);
    EXPECT_EQ(state().query, "select * where owner.name ");
    EXPECT_FALSE(state().run->receiver.has_value()) << "Enter in the list must not run the query";
    EXPECT_TRUE(field().focused);
}

TEST_F(QueryRow, AfterAPathAndAfterAnOperatorTheGrammarDecides) {
    write("select * where pages ");
    ctrl_space();
    // A finished path can only be followed by an operator, so neither keys nor clause words appear
    // here.
    EXPECT_EQ(list(), (std::vector<std::string>{"=", "!=", "<", ">", "<=", ">=", "like", "ilike",
                                                "contains", "in", "not"}));
    press(ImGuiKey_Escape);
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(field().focused) << "Escape closes the list only";
    EXPECT_EQ(state().query, "select * where pages ");

    write("select * where pages > ");
    ctrl_space();
    EXPECT_EQ(list(), (std::vector<std::string>{"true", "false", "inf", "nan"}));

    // A key path under a table: `owner.` lists what is under it, and Tab after typing inserts.
    write("select owner.");
    press(ImGuiKey_Tab);
    EXPECT_EQ(list(), std::vector<std::string>{"owner.name — string ×1"});
    press(ImGuiKey_Tab);
    EXPECT_EQ(state().query, "select owner.name ");
}

TEST_F(QueryRow, InsideAStringThereIsNoList) {
    write("select * where title = 'al");
    ctrl_space();
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(state().query, "select * where title = 'al");
    EXPECT_TRUE(field().focused);
}

TEST_F(QueryRow, UpAndDownRecallTheQueriesRunHereUnlessTheListIsOpen) {
    // "select title" is run twice on purpose: the repeat moves to the front instead of being
    // stored again, so three runs add two entries.
    for (std::string_view query : {"select title", "select pages", "select title"}) {
        write(query);
        press(ImGuiKey_Enter);
        finish_run(*window);
    }
    // Most recent first, no repeats; the start folder's own "select *" is the oldest.
    EXPECT_EQ(state().query_history,
              (std::vector<std::string>{"select title", "select pages", "select *"}));
    // A text that was not run. Recalling puts it aside, and stepping down past the newest entry
    // brings it back.
    write("select @p");
    press(ImGuiKey_UpArrow);
    EXPECT_EQ(state().query, "select title");
    press(ImGuiKey_UpArrow);
    EXPECT_EQ(state().query, "select pages");
    press(ImGuiKey_UpArrow);
    EXPECT_EQ(state().query, "select *");
    press(ImGuiKey_UpArrow);
    EXPECT_EQ(state().query, "select *") << "nothing older";
    // Two steps down lead from the oldest of the three entries to the newest; the next one leaves
    // the history.
    press(ImGuiKey_DownArrow);
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(state().query, "select title");
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(state().query, "select @p") << "back to the text being written";

    // With the list open, Up and Down choose in it and leave the text alone.
    write("select * ");
    ctrl_space();
    EXPECT_EQ(chosen(), "from");
    press(ImGuiKey_UpArrow);
    EXPECT_EQ(chosen(), "limit");
    EXPECT_EQ(state().query, "select * ");
    press(ImGuiKey_Escape);
    press(ImGuiKey_UpArrow);
    // With the list closed the same key recalls again, beginning at the newest entry.
    EXPECT_EQ(state().query, "select title");
}

TEST(QueryRowText, APathsLabelGroupsItsCountsAndNamesItsKindsByFrequency) {
    query::KeyCatalog catalog;
    query::KeyPath path;
    path.keys = {"content", "pages"};
    path.text = "content.pages";
    // The counts are indexed by TypeClass. The rarer kind is set first here, so the label's order
    // has to come from the counts.
    path.kinds[static_cast<std::size_t>(query::TypeClass::String)] = 3;
    path.kinds[static_cast<std::size_t>(query::TypeClass::Integer)] = 4210;
    catalog.paths.push_back(path);
    // 16 is the caret's byte offset, the end of the text: 7 bytes for "select " and 9 for
    // "content.p".
    auto completion = app::complete_query("select content.p", 16, &catalog);
    ASSERT_TRUE(completion.has_value());
    ASSERT_EQ(completion->items.size(), 1u);
    EXPECT_EQ(completion->items[0].label, "content.pages — integer ×4,210, string ×3");
    EXPECT_EQ(completion->items[0].insert, "content.pages");
    EXPECT_EQ(app::grouped_count(0), "0");
    EXPECT_EQ(app::grouped_count(999), "999");
    EXPECT_EQ(app::grouped_count(1000), "1,000");
    EXPECT_EQ(app::grouped_count(1234567), "1,234,567");
}

TEST(QueryRowText, TheHistoryKeepsAHundredWithoutRepeats) {
    std::vector<std::string> history;
    for (int i = 0; i < 150; ++i) {
        app::remember_query(history, "q" + std::to_string(i % 120));
    }
    ASSERT_EQ(history.size(), app::QUERY_HISTORY_SIZE);
    // The calls give q0 to q119 and then q0 to q29 once more, so q29 is the newest. With room for
    // a hundred the list ends up as q29 down to q0, followed by q119 down to q50.
    EXPECT_EQ(history.front(), "q29");
    EXPECT_EQ(history[1], "q28");
    EXPECT_EQ(std::count(history.begin(), history.end(), "q29"), 1);
}

} // namespace

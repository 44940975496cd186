// The recorded widgets react to synthetic input the way the program relies on.
#include "gui/testing.hpp"
#include "gui/widgets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using gui::WidgetKind;
using gui::testing::Harness;

// Form draws one window with a widget of several kinds and counts what each reports, so a test can
// compare the counters with the input it sent. The tests draw a frame first, since the harness
// finds widgets by their last records, then click or type and check both the Form and the new
// records. Form must outlive the frames, because the checkbox and the text field write into its
// members.
struct Form {
    bool flag = false;
    std::string text;
    bool field_enabled = true;
    int clicks = 0;
    int submits = 0;
    int toggles = 0;
    int cell_clicks = 0;

    void draw() {
        ImGui::Begin("form");
        if (gui::button("Press")) {
            ++clicks;
        }
        if (gui::checkbox("flag", flag)) {
            ++toggles;
        }
        gui::hover_text("What the flag does.");
        auto result = gui::text_field("field", text, {.hint = "hint", .enabled = field_enabled});
        if (result.submitted) {
            ++submits;
        }
        if (gui::selectable("a##b", false)) {
            ++cell_clicks;
        }
        gui::weak_label("dim");
        gui::error_label("bad");
        ImGui::End();
    }
};

TEST(Widgets, ButtonCheckboxAndCellReportOneClickEach) {
    Harness ui;
    Form form;
    auto draw = [&] { form.draw(); };
    ui.frame(draw);
    ASSERT_TRUE(ui.click("Press", draw));
    EXPECT_EQ(form.clicks, 1);
    ASSERT_TRUE(ui.click("flag", draw));
    EXPECT_TRUE(form.flag);
    EXPECT_EQ(form.toggles, 1);
    // The hover text is recorded under "flag" as well; the checkbox is drawn before it, so a
    // lookup without a kind reaches the checkbox.
    EXPECT_TRUE(ui.find("flag")->checked);
    ASSERT_TRUE(ui.click("a##b", draw, WidgetKind::Selectable));
    EXPECT_EQ(form.cell_clicks, 1);
    EXPECT_FALSE(ui.click("missing", draw));
}

TEST(Widgets, RecordsTextsWithTheirLook) {
    Harness ui;
    Form form;
    ui.frame([&] { form.draw(); });
    EXPECT_TRUE(ui.find("dim")->weak);
    EXPECT_TRUE(ui.find("bad")->error);
    EXPECT_EQ(ui.find("What the flag does.", WidgetKind::HoverText), nullptr); // keyed by owner
    bool hover_found = false;
    // The hover text's label is its owner's, "flag", and its words are in text, so the search has
    // to compare both.
    for (const auto& r : ui.widgets()) {
        hover_found |=
            r.kind == WidgetKind::HoverText && r.label == "flag" && r.text == "What the flag does.";
    }
    EXPECT_TRUE(hover_found);
    EXPECT_EQ(ui.find("Press")->panel, "form");
}

TEST(Widgets, CellTextKeepsDoubleHashVisible) {
    Harness ui;
    Form form;
    ui.frame([&] { form.draw(); });
    const auto* cell = ui.find("a##b", WidgetKind::Selectable);
    ASSERT_NE(cell, nullptr);
    // Passing false makes ImGui measure all of "a##b" instead of stopping at the "##"; half a
    // pixel is left for rounding.
    float full = ImGui::CalcTextSize("a##b", nullptr, false).x;
    EXPECT_GE(cell->max.x - cell->min.x, full - 0.5f);
}

TEST(Widgets, TextFieldTakesTypingAndEnterButNotWhileDisabled) {
    Harness ui;
    Form form;
    auto draw = [&] { form.draw(); };
    ui.frame(draw);
    ASSERT_TRUE(ui.type_into("field", "select ä", draw));
    EXPECT_EQ(form.text, "select ä");
    EXPECT_EQ(ui.find("field")->text, "select ä");
    ui.press_key(ImGuiKey_Enter, draw);
    EXPECT_EQ(form.submits, 1);

    Form off;
    off.field_enabled = false;
    auto draw_off = [&] { off.draw(); };
    ui.frame(draw_off);
    // The result is not asserted: type_into returns true once the record is found and clicked,
    // even if the field takes nothing. The empty text below is the real check.
    ui.type_into("field", "x", draw_off);
    ui.press_key(ImGuiKey_Enter, draw_off);
    EXPECT_EQ(off.text, "");
    EXPECT_EQ(off.submits, 0);
    EXPECT_FALSE(ui.find("field")->enabled);
}

} // namespace

namespace {

// A read-only field shows the display form, but what is selected and copied in it is the text
// as written.
TEST(Widgets, AReadOnlyRightToLeftFieldCopiesTheLogicalText) {
    Harness ui;
    std::string value = "שלום 12 (עולם)";
    auto draw = [&] {
        ImGui::Begin("form");
        gui::text_field("value", value, {.read_only = true});
        ImGui::End();
    };
    ui.frame(draw);
    ui.frame(draw);
    ASSERT_TRUE(ui.click("value", draw, WidgetKind::TextField));
    ui.press_ctrl_key(ImGuiKey_A, draw);
    ui.press_ctrl_key(ImGuiKey_C, draw);
    EXPECT_EQ(ui.clipboard(), value);
    EXPECT_EQ(value, "שלום 12 (עולם)");
    EXPECT_EQ(ui.find("value", WidgetKind::TextField)->text, value);
}

// The top-left corners of the quads drawn with the glyph of `c` in the last frame.
std::vector<ImVec2> corners_of_glyph(Harness& ui, char32_t c) {
    const ImFontGlyph* glyph =
        ui.host().fonts().regular()->FindGlyphNoFallback(static_cast<ImWchar>(c));
    const ImDrawData* data = ImGui::GetDrawData();
    std::vector<ImVec2> corners;
    for (int l = 0; glyph != nullptr && data != nullptr && l < data->CmdListsCount; ++l) {
        // A glyph's quad: its top-left corner at (U0, V0), the corner two vertices on at (U1, V1).
        const auto& vertices = data->CmdLists[l]->VtxBuffer;
        for (int i = 0; i + 2 < vertices.Size; ++i) {
            const ImDrawVert& v = vertices[i];
            const ImDrawVert& opposite = vertices[i + 2];
            if (v.uv.x == glyph->U0 && v.uv.y == glyph->V0 && opposite.uv.x == glyph->U1 &&
                opposite.uv.y == glyph->V1) {
                corners.push_back(v.pos);
            }
        }
    }
    return corners;
}

// The top of the highest quad drawn with the glyph of `c` in the last frame, or nothing.
std::optional<float> top_of_glyph(Harness& ui, char32_t c) {
    std::optional<float> top;
    for (const ImVec2& corner : corners_of_glyph(ui, c)) {
        top = top ? std::min(*top, corner.y) : corner.y;
    }
    return top;
}

TEST(Widgets, AWrappedRightToLeftLabelKeepsItsFirstWordsOnTheFirstLine) {
    // גד first, צק last, with enough words between them for several lines.
    std::string text = "גד";
    for (int i = 0; i < 12; ++i) {
        text += " וווו";
    }
    text += " צק";
    Harness ui;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(160, 300));
        ImGui::Begin("narrow");
        gui::label(text, true);
        ImGui::End();
    };
    // The Hebrew glyphs arrive within a few frames (the atlas is rebuilt at a bounded rate).
    ui.frame(draw);
    for (int i = 0; i < 50 && ui.host().frame_due(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ui.frame(draw);
    }
    ui.frame(draw);
    const auto first = top_of_glyph(ui, U'\u05D2');
    const auto last = top_of_glyph(ui, U'\u05E6');
    ASSERT_TRUE(first && last);
    EXPECT_GT(*last, *first + 8.0f) << "the first word is on a line above the last";
    EXPECT_EQ(ui.find(text, WidgetKind::Label)->text, text);
}

// The left edge of the leftmost quad drawn with the glyph of `c` in the last frame, or nothing.
std::optional<float> left_of_glyph(Harness& ui, char32_t c) {
    std::optional<float> left;
    for (const ImVec2& corner : corners_of_glyph(ui, c)) {
        left = left ? std::min(*left, corner.x) : corner.x;
    }
    return left;
}

TEST(Widgets, ACutRightToLeftCellKeepsItsBeginningAndEllipsisAtTheLeft) {
    // שלום first (ש U+05E9 only there), צבר last (צ U+05E6 only there).
    const std::string text = "שלום עולם גדול צבר";
    Harness ui;
    bool clipped = false;
    auto draw = [&] {
        ImGui::Begin("cells");
        clipped = gui::table_cell(text, false, 45.0f);
        ImGui::End();
    };
    ui.frame(draw);
    for (int i = 0; i < 50 && ui.host().frame_due(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ui.frame(draw);
    }
    ui.frame(draw);
    EXPECT_TRUE(clipped);
    const auto first_letter = left_of_glyph(ui, U'\u05E9');
    const auto ellipsis = left_of_glyph(ui, U'\u2026');
    ASSERT_TRUE(first_letter && ellipsis);
    EXPECT_LT(*ellipsis, *first_letter);
    EXPECT_FALSE(left_of_glyph(ui, U'\u05E6')) << "the last word is cut off";
    EXPECT_EQ(ui.find(text, WidgetKind::Selectable)->text, text);
}

// The button is drawn before the field, so in the frame of the press it is handled while the field
// still has the focus from the frame before. The click has to count all the same.
TEST(Widgets, AClickReachesAButtonDrawnBeforeAFocusedField) {
    Harness ui;
    std::string text = "abc";
    int clicks = 0;
    bool focus = true;
    auto draw = [&] {
        ImGui::Begin("row");
        if (gui::button("Go")) {
            ++clicks;
        }
        gui::text_field("field", text, {.take_focus = focus});
        // Focus is requested in the first frame only; asking again in each frame would pull it
        // back to the field during the click.
        focus = false;
        ImGui::End();
    };
    ui.frame(draw);
    // The second frame lets the focus requested in the first show up in the field's record.
    ui.frame(draw);
    ASSERT_TRUE(ui.find("field")->focused);
    ASSERT_TRUE(ui.click("Go", draw));
    EXPECT_EQ(clicks, 1);
}

} // namespace

namespace {

// Fields for a value beside its name: numbers changed by dragging, a checkbox with no label.
struct ValueFields {
    std::int64_t count = 10;
    double ratio = 0.1;
    std::string typed;
    bool on = false;
    bool on_enabled = true;

    void draw() {
        ImGui::Begin("values");
        gui::number_field("count", count, {.width = 120});
        gui::number_field("ratio", ratio, {.width = 120, .typed = &typed});
        gui::checkbox_field("on", on, on_enabled);
        ImGui::End();
    }
};

ImVec2 centre(const gui::WidgetRecord& r) {
    return ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f);
}

TEST(Widgets, NumberFieldsChangeByDraggingAndRecordTheNumberShown) {
    Harness ui;
    ValueFields fields;
    auto draw = [&] { fields.draw(); };
    ui.frame(draw);
    ASSERT_NE(ui.find("count", WidgetKind::TextField), nullptr);
    EXPECT_EQ(ui.find("count", WidgetKind::TextField)->text, "10");
    EXPECT_EQ(ui.find("ratio", WidgetKind::TextField)->text, "0.1"); // not "0.100000"

    for (const char* id : {"count", "ratio"}) {
        const ImVec2 from = centre(*ui.find(id, WidgetKind::TextField));
        ui.drag(from, ImVec2(from.x + 40, from.y), draw);
    }
    // One step a pixel, each value computed from the one the drag started at: no noise.
    EXPECT_EQ(fields.count, 50);
    EXPECT_EQ(fields.ratio, 4.1);
    ui.frame(draw);
    EXPECT_EQ(ui.find("count", WidgetKind::TextField)->text, "50");
    EXPECT_EQ(ui.find("ratio", WidgetKind::TextField)->text, "4.1");

    // Shift steps a float by 1 and an integer by 10, Ctrl a float by 0.1; dragged back
    // to the left, the numbers go down.
    ImGui::GetIO().KeyShift = true;
    for (const char* id : {"count", "ratio"}) {
        const ImVec2 from = centre(*ui.find(id, WidgetKind::TextField));
        ui.drag(from, ImVec2(from.x - 30, from.y), draw);
    }
    ImGui::GetIO().KeyShift = false;
    EXPECT_EQ(fields.count, -250);
    EXPECT_EQ(fields.ratio, -25.9);
    ImGui::GetIO().KeyCtrl = true;
    const ImVec2 from = centre(*ui.find("ratio", WidgetKind::TextField));
    ui.drag(from, ImVec2(from.x + 7, from.y), draw);
    ImGui::GetIO().KeyCtrl = false;
    EXPECT_EQ(fields.ratio, -25.2);
    EXPECT_TRUE(fields.typed.empty()) << "a drag types nothing";
}

TEST(Widgets, ANumberFieldTakesTypingAfterOneClickAndKeepsTheValueForText) {
    struct Case {
        const char* id;
        const char* typed;
        const char* count;
        const char* ratio;
        const char* spelling; // what the float field reports as typed
    };
    const Case cases[] = {
        {"count", "  42 ", "42", "0.1", ""},    {"count", "+7", "7", "0.1", ""},
        {"count", "4.5", "10", "0.1", ""}, // not an integer: kept
        {"ratio", "1.50", "10", "1.5", "1.50"}, {"ratio", "-2.75e1", "10", "-27.5", "-2.75e1"},
        {"ratio", "lots", "10", "0.1", ""},
    };
    for (const Case& c : cases) {
        Harness ui;
        ValueFields fields;
        auto draw = [&] { fields.draw(); };
        ui.settle(draw);
        // A single click selects the whole text, so what is typed replaces it; Enter takes it.
        ASSERT_TRUE(ui.type_into(c.id, c.typed, draw)) << c.typed;
        EXPECT_TRUE(ui.find(c.id, WidgetKind::TextField)->focused) << c.typed;
        ui.press_key(ImGuiKey_Enter, draw);
        ui.frame(draw);
        EXPECT_EQ(ui.find("count", WidgetKind::TextField)->text, c.count) << c.typed;
        EXPECT_EQ(ui.find("ratio", WidgetKind::TextField)->text, c.ratio) << c.typed;
        EXPECT_EQ(fields.typed, c.spelling) << c.typed;
    }

    // Leaving the field by a click elsewhere takes what was typed too.
    Harness ui;
    ValueFields fields;
    auto draw = [&] { fields.draw(); };
    ui.settle(draw);
    ASSERT_TRUE(ui.type_into("count", "12", draw));
    ASSERT_TRUE(ui.click("ratio", draw, WidgetKind::TextField));
    EXPECT_EQ(fields.count, 12);
    // Tab back into the integer: its text is selected, the typing replaces it.
    ImGui::GetIO().KeyShift = true;
    ui.press_key(ImGuiKey_Tab, draw);
    ImGui::GetIO().KeyShift = false;
    ui.frame(draw);
    ASSERT_TRUE(ui.find("count", WidgetKind::TextField)->focused);
    ui.type("99");
    ui.frame(draw);
    ui.press_key(ImGuiKey_Enter, draw);
    EXPECT_EQ(fields.count, 99);
    EXPECT_EQ(fields.ratio, 0.1) << "the float was left as it was";
}

TEST(Widgets, AFloatDragStepsByTheValuesLastDecimalPlace) {
    struct Case {
        double value, step;
    };
    for (const Case& c : {Case{12.0, 0.1}, Case{12.5, 0.1}, Case{2.75, 0.01}, Case{1e-9, 1e-9},
                          Case{-0.125, 0.001}, Case{3e20, 1e20}}) {
        EXPECT_EQ(gui::float_drag_step(c.value), c.step) << c.value;
    }
    struct Move {
        double start, step;
        long long steps;
        double result;
    };
    for (const Move& m :
         {Move{2.75, 0.01, 5, 2.8}, Move{0.1, 0.1, 2, 0.3}, Move{12.0, 0.1, 40, 16.0},
          Move{2.75, 1.0, 1, 3.75}, Move{-2.75, 0.01, -1, -2.76}, Move{1e-9, 1e-9, 3, 4e-9}}) {
        EXPECT_EQ(gui::float_after_steps(m.start, m.step, m.steps), m.result)
            << m.start << " + " << m.steps << " * " << m.step;
    }
}

TEST(Widgets, ACheckboxFieldTogglesByItsIdentifierUnlessDisabled) {
    Harness ui;
    ValueFields fields;
    auto draw = [&] { fields.draw(); };
    ui.frame(draw);
    ASSERT_TRUE(ui.click("on", draw, WidgetKind::Checkbox));
    EXPECT_TRUE(fields.on);
    EXPECT_TRUE(ui.find("on", WidgetKind::Checkbox)->checked);
    EXPECT_EQ(ui.find("on", WidgetKind::Checkbox)->text, "true");

    fields.on_enabled = false;
    ui.frame(draw);
    ui.click("on", draw, WidgetKind::Checkbox);
    EXPECT_TRUE(fields.on);
    EXPECT_FALSE(ui.find("on", WidgetKind::Checkbox)->enabled);
}

} // namespace

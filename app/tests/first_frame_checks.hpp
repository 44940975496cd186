// The checks both languages' first-frame tests share.
#pragma once

#include "first_frame.hpp"

#include <gtest/gtest.h>

namespace app_test {

// Draws a window started without a folder and checks the whole frame against the texts handed in,
// so a language's test supplies only strings. The table pins kind, panel and weak style of seven
// texts; the query field, the hover text, the number of texts and the layout follow. The language
// must be chosen before the call, because the Window built here draws at once. A failed ASSERT
// leaves this function only, not the test that called it.
inline void expect_first_frame(const FirstFrameTexts& t) {
    Window window;
    const auto& ui = window.ui;
    struct Expected {
        const char* text;
        gui::WidgetKind kind;
        const char* panel;
        bool weak;
    };
    const Expected expected[] = {
        {t.open_folder, gui::WidgetKind::Button, "top 1", false},
        {t.recursive, gui::WidgetKind::Checkbox, "top 1", false},
        {t.no_folder, gui::WidgetKind::Label, "top 1", true},
        {t.run, gui::WidgetKind::Button, "top 2", false},
        {t.no_query, gui::WidgetKind::Label, "bottom", true},
        {t.select_row, gui::WidgetKind::Label, "detail", true},
        {t.choose_folder, gui::WidgetKind::Label, "central", true},
    };
    for (const auto& e : expected) {
        const gui::WidgetRecord* r = ui.find(e.text, e.kind);
        ASSERT_NE(r, nullptr) << "not drawn: " << e.text;
        EXPECT_EQ(r->panel, e.panel) << e.text;
        EXPECT_EQ(r->weak, e.weak) << e.text;
    }
    const gui::WidgetRecord* field = ui.find("query", gui::WidgetKind::TextField);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, "select *");
    EXPECT_FALSE(field->enabled); // no folder yet
    EXPECT_FALSE(ui.find(t.recursive)->checked);

    bool hover = false;
    for (const auto& r : ui.widgets()) {
        // The hover text is matched by the label of its widget as well, so the right text on the
        // wrong widget does not count.
        hover |= r.kind == gui::WidgetKind::HoverText && r.label == t.recursive &&
                 r.text == t.recursive_hover;
    }
    EXPECT_TRUE(hover);

    // Nothing else is on screen: no message rows, no stray texts.
    std::size_t texts = ui.texts().size();
    // The lookups above prove that texts are there; only the count shows that no others are.
    EXPECT_EQ(texts, 9u) << "unexpected extra texts in the first frame";
    for (const auto& r : ui.widgets()) {
        EXPECT_FALSE(r.error) << r.text;
    }

    // The central text sits in the middle of the central panel.
    const gui::WidgetRecord* centre = ui.find(t.choose_folder);
    const gui::WidgetRecord* detail = ui.find(t.select_row);
    EXPECT_LT(centre->max.x, detail->min.x);
    EXPECT_GT(centre->min.y, ui.find(t.run)->max.y + 100);
    EXPECT_LT(centre->max.y, ui.find(t.no_query)->min.y - 100);
}

} // namespace app_test

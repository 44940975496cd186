// Results-table cell text: one line, invisible format characters written visibly, and a file
// name with a direction control shown escaped in a real results table.
#include "app/cell_text.hpp"

#include "run_fixture.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TableCellText, WritesInvisibleFormatCharactersVisibly) {
    struct Case {
        std::string_view value;
        std::string_view shown;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"Grüße 日本 שלום", "Grüße 日本 שלום"},
        {"line one\nline two\tend\r", "line one line two end "},
        {"harmless\u202Efdp.exe", "harmless\\u{202E}fdp.exe"},
        {"\u202A\u202B\u202C\u202D", "\\u{202A}\\u{202B}\\u{202C}\\u{202D}"},
        {"\u2066x\u2067y\u2068z\u2069", "\\u{2066}x\\u{2067}y\\u{2068}z\\u{2069}"},
        {"\u200E\u200F\u061C", "\\u{200E}\\u{200F}\\u{061C}"},
        {"zero\u200Bwidth\u200D\uFEFF\u00AD", "zero\\u{200B}width\\u{200D}\\u{FEFF}\\u{00AD}"},
        {"tag\U000E0041", "tag\\u{E0041}"},
        // A literal escape stays apart from an escaped control.
        {"a\\u{202E}b", "a\\\\u{202E}b"},
        // Visible spaces and marks stay; bytes that are not UTF-8 are left for the font.
        {"a\u00A0b\u0301", "a\u00A0b\u0301"},
        {"bad\xFF\xC3", "bad\xFF\xC3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.shown, app::table_cell_text(c.value)) << c.value;
    }
}

TEST(ResultsGrid, ADirectionControlInARowPathIsShownEscaped) {
    app_test::set_language_environment(nullptr, "C");
    app_test::Scratch folder;
    folder.container("harmless\u202Efdp.exe.qbox", "title = \"x\"");
    app_test::Window window(folder.path().string());
    app_test::finish_run(window);
    EXPECT_NE(nullptr,
              window.ui.find("harmless\\u{202E}fdp.exe.qbox", gui::WidgetKind::Selectable));
    for (const auto& r : window.ui.widgets()) {
        EXPECT_EQ(std::string::npos, r.text.find("\u202E")) << r.text;
    }
}

} // namespace

/*
 * Draws a document tree in a headless window and checks both sides of it: the widgets recorded for
 * the last frame and the text of the document behind them. The DocumentTree tests parse a TOML
 * snippet, pass it with an edit policy to a Tree and draw a frame first, since lookups read what
 * that frame recorded. Clicks and keys then draw frames of their own. A comment edit reaches the
 * document when its field loses focus or Enter is pressed, while a date-time field stores during
 * typing, so the point at which the text is compared matters. The row-count test needs no window
 * and calls the count directly.
 */
#include "tabulet/tree.hpp"

#include "tree_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using gui::WidgetKind;
using gui::testing::Harness;
using tabulet::KeyPath;
using tabulet_test::OpenPolicy;
using tabulet_test::parse;
using tabulet_test::Tree;

// Shows U+202E (and only it) as a visible escape, as the program's host does for texts.
std::optional<std::string> escape_override(std::string_view text) {
    // One code point, but three bytes in UTF-8, so the search and the step below go by rlo.size()
    // and not by one character.
    const std::string_view rlo = "\u202E";
    // An empty result means the text needs no replacement and can be shown as it is.
    if (text.find(rlo) == std::string_view::npos) {
        return std::nullopt;
    }
    std::string out;
    // The header has no increment because each branch advances i itself, by three bytes after a
    // match and by one otherwise. Near the end substr returns a shorter piece, which cannot equal
    // rlo, so the tail is copied byte by byte.
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, rlo.size()) == rlo) {
            out += "\\u{202e}";
            i += rlo.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The locked-policy test counts the fields this text yields, so a value or comment added here
// changes the totals it expects.
const char* const EVERY_KIND = "# title\n"
                               "name = \"box\"  # beside\n"
                               "count = 3\n"
                               "ratio = 0.5\n"
                               "on = true\n"
                               "when = 1979-05-27T07:32:00Z\n"
                               "list = [1, \"two\"]\n"
                               "point = { x = 1, y = 2 }\n"
                               "\n"
                               "[server]\n"
                               "port = 8080\n"
                               "\n"
                               "[[products]]\n"
                               "sku = 1\n"
                               "# the end\n";

TEST(DocumentTree, ALockedPolicyDrawsNoEditingControlButKeepsCommentsEditable) {
    // Tree keeps a reference to the policy, so the policy is declared first and outlives it.
    tabulet::ReadOnlyPolicy locked;
    Tree tree{parse(EVERY_KIND), locked};
    tree.frame();

    int comment_fields = 0;
    int value_fields = 0;
    for (const auto& widget : tree.ui.widgets()) {
        EXPECT_NE(widget.kind, WidgetKind::Button) << widget.label;
        EXPECT_NE(widget.kind, WidgetKind::Selectable) << widget.label;
        bool is_comment = widget.label.starts_with("comment/");
        if (widget.kind == WidgetKind::TextField || widget.kind == WidgetKind::Checkbox) {
            EXPECT_EQ(widget.enabled, is_comment) << widget.label;
            // The conditional yields one of the two counters itself, not a copy, so the increment
            // lands in the chosen one.
            ++(is_comment ? comment_fields : value_fields);
        }
    }
    EXPECT_EQ(comment_fields, 3); // title, beside, the end
    EXPECT_EQ(value_fields, 11);  // 5 scalars, 2 list elements, x and y, port, sku
    // Array elements and repeated tables both appear in an id as a zero-based index in brackets:
    // list.[1] is "two", products.[0].sku belongs to the first [[products]].
    for (const char* id : {"name", "count", "ratio", "on", "when", "list.[1]", "point.y",
                           "server.port", "products.[0].sku"}) {
        bool drawn =
            std::any_of(tree.ui.widgets().begin(), tree.ui.widgets().end(), [&](const auto& w) {
                // A plain label with the same text does not count; the id has to belong to a
                // control that shows the value.
                return w.label == id && w.kind != WidgetKind::Label;
            });
        EXPECT_TRUE(drawn) << id;
    }
    EXPECT_EQ(tree.ui.find("when", WidgetKind::TextField)->text, "1979-05-27T07:32:00Z");
    // The double slash comes from the root's empty path; a comment that closes the array tags has
    // the id comment/tags/trailing/0 instead.
    EXPECT_NE(tree.ui.find("comment//trailing/0"), nullptr);
    EXPECT_NE(tree.ui.find("comment/name/beside/0"), nullptr);
}

TEST(DocumentTree, LockedValuesCanBeSelectedAndCopiedButNotChanged) {
    tabulet::ReadOnlyPolicy locked;
    // TOML drops a newline directly after the opening triple quotes, so the value of note starts
    // at "first line" and has three lines.
    const std::string source = "name = \"Ada\"\ncount = 42\nratio = 0.5\n"
                               "when = 1979-05-27T07:32:00Z\n"
                               "note = \"\"\"\nfirst line\nsecond line\nthird line\"\"\"\n";
    Tree tree{parse(source), locked};
    tree.frame();
    struct Case {
        const char* id;
        const char* copied;
    };
    // What is copied is the value, not its source spelling: name yields Ada without the quotes.
    const Case cases[] = {{"name", "Ada"},
                          {"count", "42"},
                          {"ratio", "0.5"},
                          {"when", "1979-05-27T07:32:00Z"},
                          {"note", "first line\nsecond line\nthird line"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(tree.click(c.id, WidgetKind::TextField)) << c.id;
        EXPECT_TRUE(tree.ui.find(c.id, WidgetKind::TextField)->focused) << c.id;
        // Ctrl stays down over both keys, select all and then copy, and is released before typing
        // so that "zz" arrives as plain text.
        tree.ui.ctrl(true);
        tree.key(ImGuiKey_A);
        tree.key(ImGuiKey_C);
        tree.ui.ctrl(false);
        // The whole text is still selected here, so in an editable field these keys would replace
        // it; a read-only one must ignore them.
        tree.ui.type("zz");
        tree.key(ImGuiKey_Backspace);
        tree.frame();
        EXPECT_EQ(tree.ui.clipboard(), c.copied) << c.id;
        // Lets go of the field so that the next case starts without a focused one.
        tree.click_away();
    }
    EXPECT_EQ(tree.text(), source) << "nothing changed";
    // Every line of a multi-line text is in view, in a box that many lines high.
    const gui::WidgetRecord* note = tree.ui.find("note", WidgetKind::TextField);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text, "first line\nsecond line\nthird line");
    EXPECT_GE(note->max.y - note->min.y, 3 * ImGui::GetTextLineHeight());
    const gui::WidgetRecord* name = tree.ui.find("name", WidgetKind::TextField);
    EXPECT_LT(name->max.y - name->min.y, 2 * ImGui::GetTextLineHeight());
}

TEST(DocumentTree, AnOpenPolicyMakesValuesEditableAndOffersTheEndComment) {
    OpenPolicy open;
    Tree tree{parse("a = 1\nb = \"x\"\n"), open};
    tree.frame();
    EXPECT_TRUE(tree.ui.find("a", WidgetKind::TextField)->enabled);
    EXPECT_TRUE(tree.ui.find("b", WidgetKind::TextField)->enabled);

    ASSERT_TRUE(tree.click("add a comment at the end"));
    EXPECT_GT(tree.ui.gui()->repaint_requests(), 0u) << "the focus needs frames to land";
    tree.frame();
    tree.frame();
    EXPECT_TRUE(tree.ui.find("comment//trailing/0")->focused);
    // The click itself writes the new line, as a bare "#" with no space after it; the space
    // appears once there is text, as in "# end".
    EXPECT_EQ(tree.text(), "a = 1\nb = \"x\"\n#\n");
    // the new line's field took the focus: what is typed lands in it
    tree.ui.type("end");
    tree.frame();
    tree.click_away();
    EXPECT_EQ(tree.text(), "a = 1\nb = \"x\"\n# end\n");
}

TEST(DocumentTree, AnEndCommentStartsOnItsOwnLine) {
    OpenPolicy open;
    // The source has no final newline. One has to be added before the "#", or the comment would
    // stand beside the value of a.
    Tree tree{parse("a = 1"), open};
    tree.frame();
    ASSERT_TRUE(tree.click("add a comment at the end"));
    EXPECT_EQ(tree.text(), "a = 1\n#\n");
    EXPECT_TRUE(tomldoc::parse(tree.text()).has_value());
}

TEST(DocumentTree, ATextWithARightToLeftOverrideShowsEscapedWhileItsCommentIsEdited) {
    tabulet::ReadOnlyPolicy locked(escape_override);
    const std::string source = "[meta]\n  # made by\n  maker = \"abc\u202Edef\"\nother = 1\n";
    Tree tree{parse(source), locked};
    tree.frame();

    const auto* value = tree.ui.find("meta.maker", WidgetKind::TextField);
    ASSERT_NE(value, nullptr);
    // The escape exists in the display alone; the document still holds the real character, as the
    // comparisons with source show.
    EXPECT_EQ(value->text, "abc\\u{202e}def");
    EXPECT_FALSE(value->enabled);
    // a disabled field cannot be typed into: the document stays as it was
    tree.type_into("meta.maker", "x");
    tree.click_away();
    EXPECT_EQ(tree.text(), source);

    // Typed text goes after what the field already holds: "made by" becomes "made by hand".
    ASSERT_TRUE(tree.type_into("comment/meta.maker/above/0", " hand"));
    EXPECT_EQ(tree.text(), source) << "written only when the field lets go";
    tree.click_away();
    EXPECT_EQ(tree.text(), "[meta]\n  # made by hand\n  maker = \"abc\u202Edef\"\nother = 1\n");
}

TEST(DocumentTree, CommentEditsChangeOnlyTheirOwnText) {
    tabulet::ReadOnlyPolicy locked;
    // CRLF line ends and "#" without a following space make any unwanted rewriting visible in the
    // comparisons below.
    const std::string source = "a = 1  # answer\r\n\r\n#first\r\n#second\r\nb = 2\r\n";
    Tree tree{parse(source), locked};
    tree.frame();

    // typed and changed back: nothing is committed
    ASSERT_TRUE(tree.type_into("comment/b/above/0", "x"));
    tree.key(ImGuiKey_Backspace);
    tree.click_away();
    // "#first" would read "# first" had the block been rewritten, so this also shows that an edit
    // with no net change leaves the spelling alone.
    EXPECT_EQ(tree.text(), source);

    // Escape abandons the edit; Enter commits it
    ASSERT_TRUE(tree.type_into("comment/b/above/0", "x"));
    tree.key(ImGuiKey_Escape);
    tree.frame();
    EXPECT_EQ(tree.text(), source);
    ASSERT_TRUE(tree.type_into("comment/a/beside/0", "!"));
    tree.key(ImGuiKey_Enter);
    tree.frame();
    // A beside comment is changed in place: the two spaces before it and the CRLF after it stay.
    EXPECT_EQ(tree.text(), "a = 1  # answer!\r\n\r\n#first\r\n#second\r\nb = 2\r\n");

    // clearing a beside comment removes it with its spacing
    ASSERT_TRUE(tree.type_into("comment/a/beside/0", ""));
    tree.key(ImGuiKey_Backspace, 7);
    tree.click_away();
    EXPECT_EQ(tree.text(), "a = 1\r\n\r\n#first\r\n#second\r\nb = 2\r\n");

    // editing one line rewrites its block canonically; the kept blank line keeps its CRLF
    ASSERT_TRUE(tree.type_into("comment/b/above/1", "!"));
    tree.click_away();
    // Both lines of the block change although one was edited: each gains a space after "#" and
    // ends in LF, while the lines for a and b keep their CRLF.
    EXPECT_EQ(tree.text(), "a = 1\r\n\r\n# first\n# second!\nb = 2\r\n");

    // clearing a line removes it from the block
    ASSERT_TRUE(tree.type_into("comment/b/above/0", ""));
    // Five backspaces erase "first". The line that was above/1 is then the block's sole line.
    tree.key(ImGuiKey_Backspace, 5);
    tree.click_away();
    EXPECT_EQ(tree.text(), "a = 1\r\n\r\n# second!\nb = 2\r\n");
}

TEST(DocumentTree, AnArraysCommentsAreShownAndEditedWhereTheyStand) {
    tabulet::ReadOnlyPolicy locked;
    Tree tree{parse("tags = [\n  \"alpha\", # first tag\n  \"beta\",  # second tag\n"
                    "  # closing\n]\n"),
              locked};
    tree.frame();
    ASSERT_NE(tree.ui.find("comment/tags.[0]/beside/0"), nullptr);
    EXPECT_EQ(tree.ui.find("comment/tags.[0]/beside/0")->text, "first tag");
    EXPECT_EQ(tree.ui.find("comment/tags.[1]/beside/0")->text, "second tag");
    // The comment after the first comma belongs to the element before it and must not show up a
    // second time above the next one.
    EXPECT_EQ(tree.ui.find("comment/tags.[1]/above/0"), nullptr);
    ASSERT_NE(tree.ui.find("comment/tags/trailing/0"), nullptr);
    EXPECT_EQ(tree.ui.find("comment/tags/trailing/0")->text, "closing");

    ASSERT_TRUE(tree.type_into("comment/tags.[1]/beside/0", "!"));
    tree.click_away();
    EXPECT_EQ(tree.text(), "tags = [\n  \"alpha\", # first tag\n  \"beta\",  # second tag!\n"
                           "  # closing\n]\n");
    // a rewritten block takes the indentation of the line it ends on, here the "]" line
    ASSERT_TRUE(tree.type_into("comment/tags/trailing/0", "?"));
    tree.click_away();
    EXPECT_EQ(tree.text(), "tags = [\n  \"alpha\", # first tag\n  \"beta\",  # second tag!\n"
                           "# closing?\n]\n");
}

TEST(DocumentTree, PathsThatJoinAlikeKeepTheirFieldsApart) {
    tabulet::ReadOnlyPolicy locked;
    // The quoted key "a.b" and the key b in table a both join to a.b, so their comment fields
    // carry the same label. Had they shared one edit state, the "!" could end up in the wrong
    // comment or in both.
    Tree tree{parse("\"a.b\" = 1  # one\n[a]\nb = 2  # two\n"), locked};
    tree.frame();
    ASSERT_TRUE(tree.type_into("comment/a.b/beside/0", "!"));
    tree.click_away();
    EXPECT_EQ(tree.text(), "\"a.b\" = 1  # one!\n[a]\nb = 2  # two\n");
}

TEST(DocumentTree, RowsOutOfViewAreLeftOutButAnEditScrolledAwayIsKept) {
    std::string source;
    for (int i = 0; i < 150; ++i) {
        source += "k" + std::to_string(i) + " = " + std::to_string(i) + "  # c\n";
    }
    tabulet::ReadOnlyPolicy locked;
    Tree tree{parse(source), locked};
    tree.frame();
    EXPECT_NE(tree.ui.find("k0", WidgetKind::TextField), nullptr);
    EXPECT_EQ(tree.ui.find("k149", WidgetKind::TextField), nullptr);

    // an edit near the end, scrolled out of view, commits when a field above takes the focus
    tree.scroll_to = 1e6f;
    tree.frame();
    tree.frame();
    EXPECT_EQ(tree.ui.find("k0", WidgetKind::TextField), nullptr);
    ASSERT_TRUE(tree.type_into("comment/k149/beside/0", "!"));
    tree.scroll_to = 0.0f;
    tree.frame();
    tree.frame();
    EXPECT_EQ(tree.ui.find("k148", WidgetKind::TextField), nullptr) << "scrolled away";
    // Focus moves to k0 while the edited field of k149 is not being drawn, so the pending edit has
    // to be committed without its widget.
    ASSERT_TRUE(tree.click("comment/k0/beside/0"));
    tree.click_away();
    EXPECT_TRUE(tree.text().ends_with("k149 = 149  # c!\n"))
        << tree.text().substr(tree.text().size() - 40);
}

TEST(DocumentTree, FocusingAFieldSelectsItsRowForThatFrame) {
    tabulet::ReadOnlyPolicy locked;
    Tree tree{parse("[server]\nport = 8080  # the port\nname = \"x\"\n"), locked};
    tree.frame();
    EXPECT_EQ(tree.selected, std::nullopt);

    ASSERT_TRUE(tree.click("comment/server.port/beside/0"));
    // A comment's field selects the entry it belongs to; the path has no part for the comment.
    EXPECT_EQ(tree.selected, (KeyPath{"server", "port"}));
    tree.frame();
    // The fixture overwrites the selection with each frame's result, so a frame without input must
    // report it again.
    EXPECT_EQ(tree.selected, (KeyPath{"server", "port"})) << "still focused";

    tree.click_away();
    EXPECT_EQ(tree.selected, std::nullopt);
}

TEST(CountRows, CountsWhatTheTreeLaysOut) {
    struct Case {
        const char* toml;
        std::size_t rows;
    };
    // An array of values is one row whatever it holds, whereas tables count themselves and their
    // entries: p, x, y, z and w make 5. Each [[p]] is a row, with none for p as a whole, so three
    // of them and a, b and c make 6. A dotted key counts every part, so a.b.c gives 3.
    const Case cases[] = {
        {"", 0},
        {"a = 1\nb = 'x'", 2},
        {"a = [1, 2, [3, 4], {x = 1}]", 1},
        {"p = { x = 1, y = { z = 2, w = 3 } }", 5},
        {"[t]\na = 1\n[t.u]\nb = 2", 4},
        {"[[p]]\na = 1\nb = 2\n[[p]]\n[[p]]\nc = 3", 6},
        {"a.b.c = 1", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tabulet::count_rows(parse(c.toml).root), c.rows) << c.toml;
    }
}

TEST(DocumentTree, SectionsStartOpenBelow201Rows) {
    // [t] and its keys: 1 + keys rows; a long array adds one row only.
    auto document_of = [](int keys) {
        std::string text = "numbers = [";
        for (int i = 0; i < 500; ++i) {
            // The comma left after the last number is valid in a TOML array.
            text += std::to_string(i) + ",";
        }
        text += "]\n[t]\n";
        for (int i = 0; i < keys; ++i) {
            text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
        }
        return parse(text);
    };
    tabulet::ReadOnlyPolicy locked;
    // With 198 keys the total is 1 for numbers, 1 for [t] and 198, which is 200, and sections
    // start open; 199 keys make 201 and they start closed. Each pass builds a new Tree with its
    // own harness, so no remembered open state carries over.
    for (auto [keys, open] : {std::pair{198, true}, std::pair{199, false}}) {
        Tree tree{document_of(keys), locked};
        ASSERT_EQ(tabulet::count_rows(tree.document.root), static_cast<std::size_t>(keys + 2));
        tree.frame();
        const auto* table = tree.ui.find("t", WidgetKind::Collapsing);
        const auto* numbers = tree.ui.find("numbers", WidgetKind::Collapsing);
        ASSERT_TRUE(table && numbers);
        EXPECT_EQ(table->checked, open) << keys;
        // The array is a single row in the count, yet it follows the document's total and closes
        // along with the table.
        EXPECT_EQ(numbers->checked, open) << keys;
        EXPECT_EQ(tree.ui.find("numbers.[0]") != nullptr, open)
            << "closed sections lay out nothing";
    }
}

TEST(DocumentTree, OpenAllIsAOneShotCommandOverEverySection) {
    tabulet::ReadOnlyPolicy locked;
    Tree tree{parse("[a]\nx = 1\n[a.b]\ny = 2\n"), locked};
    tree.frame();
    ASSERT_TRUE(tree.ui.find("a", WidgetKind::Collapsing)->checked);

    auto command = [&](bool expand) {
        tree.ui.frame([&] {
            // The request is made inside the frame and ahead of the tree, which picks it up in the
            // same frame. draw() returns a function, hence the second pair of parentheses.
            tabulet::request_open_all(expand);
            tree.draw()();
        });
    };
    command(false);
    EXPECT_FALSE(tree.ui.find("a", WidgetKind::Collapsing)->checked);
    tree.frame();
    EXPECT_FALSE(tree.ui.find("a", WidgetKind::Collapsing)->checked) << "the toolkit remembers";
    command(true);
    EXPECT_TRUE(tree.ui.find("a", WidgetKind::Collapsing)->checked);
    // Section headers are labelled with the last key alone, so a.b is found as "b". It opens in
    // the same frame as its parent.
    EXPECT_TRUE(tree.ui.find("b", WidgetKind::Collapsing)->checked);
    // The request is gone from the toolkit's memory once the tree has acted on it; left there, it
    // would force the sections open again on later frames.
    EXPECT_FALSE(tree.ui.memory().contains(gui::memory_id(tabulet::OPEN_ALL_MEMORY)));
}

TEST(DocumentTree, ADateTimeFieldStoresOnlyWhatReads) {
    OpenPolicy open;
    Tree tree{parse("at = 10:30:00\n"), open};
    tree.frame();
    ASSERT_TRUE(tree.type_into("at", ""));
    // Eight backspaces erase "10:30:00" and leave the field focused and empty.
    tree.key(ImGuiKey_Backspace, 8);
    tree.ui.type("7:30:00");
    tree.frame();
    // A one-digit hour is accepted and stored with two digits, as TOML requires. The document
    // changes while the field still has the focus, unlike with comments.
    EXPECT_EQ(tree.text(), "at = 07:30:00\n");

    // Seven, not eight: the focused field still holds "7:30:00" as typed, not the stored 07:30:00.
    tree.key(ImGuiKey_Backspace, 7);
    tree.ui.type("x");
    tree.frame();
    EXPECT_TRUE(tree.ui.shows("not a date or time; not saved"));
    EXPECT_EQ(tree.text(), "at = 07:30:00\n");
    tree.click_away();
    EXPECT_FALSE(tree.ui.shows("not a date or time; not saved"));
    // Without the focus the field shows the document's value; the rejected "x" is kept aside and
    // returns below.
    EXPECT_EQ(tree.ui.find("at", WidgetKind::TextField)->text, "07:30:00");

    // focused again, the field goes on with what was typed there
    ASSERT_TRUE(tree.click("at", WidgetKind::TextField));
    EXPECT_EQ(tree.ui.find("at", WidgetKind::TextField)->text, "x");
    EXPECT_TRUE(tree.ui.shows("not a date or time; not saved"));
    EXPECT_EQ(tree.text(), "at = 07:30:00\n");
    // One backspace removes the restored "x", so the new time is typed into an empty field.
    tree.key(ImGuiKey_Backspace);
    tree.ui.type("8:00:00");
    tree.frame();
    EXPECT_FALSE(tree.ui.shows("not a date or time; not saved"));
    EXPECT_EQ(tree.text(), "at = 08:00:00\n");
}

} // namespace

// The editing controls under an open policy, driven through the headless harness.
#include "tabulet/edit_controls.hpp"

#include "tree_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using gui::WidgetKind;
using tabulet_test::OpenPolicy;
using tabulet_test::parse;
using tabulet_test::Tree;

// Looks at the widgets of the last drawn frame, so draw a frame after any input before asking.
bool taken_shown(const Tree& tree) {
    return tree.ui.shows("name taken");
}

// One tree goes through four edits in turn, each starting from the text the last one left. That is
// why the final edit addresses `bc/key`: the field's id follows the key's new name.
TEST(KeyNameField, RefusesEmptyAndTakenNamesAndRenamesInPlace) {
    OpenPolicy open;
    // The double space inside the array and the two comments would show any reformatting, since
    // the whole text is compared after each edit.
    const std::string source = "a = 1\n\n# about b\nb = [1,  2]  # two\nd = 4\n";
    Tree tree{parse(source), open};
    tree.frame();
    ASSERT_NE(tree.ui.find("b/key", WidgetKind::TextField), nullptr);
    EXPECT_FALSE(taken_shown(tree));

    // cleared: "name taken" while focused; left empty, the old key stays
    ASSERT_TRUE(tree.type_into("b/key", ""));
    // `type_into` with an empty text only focuses the field. The field still holds "b", so one
    // Backspace leaves it empty.
    tree.key(ImGuiKey_Backspace);
    EXPECT_TRUE(taken_shown(tree));
    tree.click_away();
    EXPECT_FALSE(taken_shown(tree));
    // The refused name is dropped with the focus, and the field shows the document's key again.
    EXPECT_EQ(tree.ui.find("b/key", WidgetKind::TextField)->text, "b");
    EXPECT_EQ(tree.text(), source);

    // another key's name
    ASSERT_TRUE(tree.type_into("b/key", ""));
    // Backspace removes the "b" before "a" is typed. Otherwise the field would hold "ba", which no
    // key has.
    tree.key(ImGuiKey_Backspace);
    tree.ui.type("a");
    tree.frame();
    EXPECT_TRUE(taken_shown(tree));
    tree.click_away();
    EXPECT_EQ(tree.text(), source);

    // a new name: written when the field lets go, in place, with comments and value
    ASSERT_TRUE(tree.type_into("b/key", "c"));
    // The typed "c" goes after the existing "b", giving "bc". That name is free, so no message
    // shows, yet the document keeps the old key until the focus leaves.
    EXPECT_FALSE(taken_shown(tree));
    EXPECT_EQ(tree.text(), source);
    tree.click_away();
    EXPECT_EQ(tree.text(), "a = 1\n\n# about b\nbc = [1,  2]  # two\nd = 4\n");
    // A committed edit must leave no draft behind in the typing store.
    EXPECT_TRUE(tree.ui.memory()
                    .get<tabulet::TypingStore>(gui::memory_id(tabulet::TYPING_MEMORY))
                    ->empty());

    // a name with a space is quoted; Enter commits too
    ASSERT_TRUE(tree.type_into("bc/key", " x"));
    // The field now holds "bc x". A bare TOML key cannot contain a space, so the commit has to
    // write quotes around it.
    tree.key(ImGuiKey_Enter);
    tree.frame();
    EXPECT_EQ(tree.text(), "a = 1\n\n# about b\n\"bc x\" = [1,  2]  # two\nd = 4\n");
}

// One document and one menu in it. The label in `menu` must belong to exactly one button of the
// drawn tree, because the test finds the menu by label alone.
struct MenuCase {
    const char* toml;
    const char* menu;                  // the kind menu's label (the node's kind)
    std::vector<std::string> listed;   // every kind listed, in order
    std::vector<std::string> enabled;  // the enabled ones
    // Left empty, it demands that the menu offers no comment action at all.
    std::vector<std::string> comments; // the comment actions offered
};

// The order matters: menu entries are compared with this list in drawing order. "array of tables"
// is missing because it labels a menu but is not a kind one can choose.
const std::vector<std::string> ALL = {"text",
                                      "integer",
                                      "float",
                                      "boolean",
                                      "offset date-time",
                                      "local date-time",
                                      "local date",
                                      "local time",
                                      "array",
                                      "inline table",
                                      "table"};

// Keeps the order of `ALL`. A name that is not in `ALL` is ignored silently, so a misspelt kind
// gives the full list.
std::vector<std::string> all_but(std::vector<std::string> without) {
    std::vector<std::string> kinds;
    for (const auto& kind : ALL) {
        if (std::find(without.begin(), without.end(), kind) == without.end()) {
            kinds.push_back(kind);
        }
    }
    return kinds;
}

TEST(KindMenu, EnablesExactlyTheConversionsThatExist) {
    const std::string above = "Add comment above";
    const std::string beside = "Add comment beside";
    // What is enabled depends on the value, not just its kind: `[5]` can become what its single
    // element can, while `[5, 6]` can become nothing. A node's own kind is not listed, and "table"
    // is also missing for values inside an array or inline table. "Add comment beside" goes once a
    // comment is there, as in `n = 5  # five`, and the value inside `{ x = 'a' }` gets no comment
    // action.
    const MenuCase cases[] = {
        {"n = 5\n", "integer", all_but({"integer"}), {"text", "float", "array"}, {above, beside}},
        {"n = 5  # five\n", "integer", all_but({"integer"}), {"text", "float", "array"}, {above}},
        {"s = '2024-05-01'\n",
         "text",
         all_but({"text"}),
         {"offset date-time", "local date-time", "local date", "local time", "array"},
         {above, beside}},
        {"n = [5]\n", "array", all_but({"array"}), {"text", "integer", "float"}, {above}},
        {"n = [5, 6]\n", "array", all_but({"array"}), {}, {above}},
        {"p = { x = 'a' }\n", "inline table", all_but({"inline table"}), {"table"}, {above}},
        {"p = { x = 'a' }\n", "text", all_but({"text", "table"}), {"array"}, {}},
        {"a = [{ x = 'a' }]\n", "inline table", all_but({"inline table", "table"}), {}, {above}},
        {"a = ['x']\n", "text", all_but({"text", "table"}), {"array"}, {above, beside}},
        {"[t]\nx = 'a'\n", "table", all_but({"table"}), {"inline table"}, {above}},
        {"[[p]]\nx = 'a'\n", "array of tables", ALL, {}, {above}},
    };
    OpenPolicy open;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.toml) + " / " + c.menu);
        // A new tree for each case, so no open menu or edit carries over to the next.
        Tree tree{parse(c.toml), open};
        tree.frame();
        auto buttons = tree.all(c.menu, WidgetKind::Button);
        // With two matches, `front()` could open another node's menu and the case would check the
        // wrong one.
        ASSERT_EQ(buttons.size(), 1u);
        tree.click_at(*buttons.front());
        std::vector<std::string> listed, enabled, comments;
        for (const auto& item : tree.popup()) {
            // Comment actions share the popup with the kinds and are told apart by their label.
            // They are collected whether enabled or not.
            if (item.label.starts_with("Add comment")) {
                comments.push_back(item.label);
            } else {
                listed.push_back(item.label);
                if (item.enabled) {
                    enabled.push_back(item.label);
                }
            }
        }
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(comments, c.comments);
    }
}

TEST(KindMenu, RetypesValuesAndTurnsTablesIntoInlineTablesAndBack) {
    OpenPolicy open;
    Tree tree{parse("n = 5  # five\nm = 'x'\n"), open};
    tree.frame();
    tree.click_at(*tree.all("integer", WidgetKind::Button).front());
    ASSERT_TRUE(tree.choose("array"));
    // The value is wrapped where it stands, so the comment beside it ends up after the closing
    // bracket.
    EXPECT_EQ(tree.text(), "n = [5]  # five\nm = 'x'\n");
    EXPECT_TRUE(tree.popup().empty()) << "a choice closes the menu";

    // an element retypes through its array's pending edit
    Tree elements{parse("a = [5, 6]\n"), open};
    elements.frame();
    // Buttons come in drawing order and the array's own menu is labelled "array", so index 1 is
    // the second element, 6.
    elements.click_at(*elements.all("integer", WidgetKind::Button)[1]);
    ASSERT_TRUE(elements.choose("text"));
    EXPECT_EQ(elements.text(), "a = [5, \"6\"]\n");

    // `[server]` stands between a root key and another section on purpose. As an inline table it
    // must stay above `[last]`, because a key written below that header would belong to `last`.
    const std::string tables = "a = 1\n\n# about server\n[server]\nport = 80\n\n[last]\nz = 2\n";
    Tree sections{parse(tables), open};
    sections.frame();
    // `[last]` has a "table" button too; the first one is the server's.
    sections.click_at(*sections.all("table", WidgetKind::Button).front());
    ASSERT_TRUE(sections.choose("inline table"));
    EXPECT_EQ(sections.text(),
              "a = 1\n\n# about server\nserver = { port = 80 }\n\n[last]\nz = 2\n");
    sections.frame();
    sections.click_at(*sections.all("inline table", WidgetKind::Button).front());
    ASSERT_TRUE(sections.choose("table"));
    // The round trip must restore the text exactly, blank lines and comment included.
    EXPECT_EQ(sections.text(), tables);
}

TEST(KindMenu, CommentActionsWriteAnEmptyCommentAndFocusIt) {
    OpenPolicy open;
    Tree tree{parse("n = 5\n"), open};
    tree.frame();
    tree.click_at(*tree.all("integer", WidgetKind::Button).front());
    ASSERT_TRUE(tree.choose("Add comment beside"));
    EXPECT_EQ(tree.text(), "n = 5   #\n");
    // The focus request takes effect a frame late, so two frames pass before anything is typed.
    tree.frame();
    tree.frame();
    // No field was clicked: the text can only arrive if the new comment field took the focus by
    // itself. The space after `#` in the result is added on commit.
    tree.ui.type("five");
    tree.frame();
    tree.click_away();
    EXPECT_EQ(tree.text(), "n = 5   # five\n");

    tree.click_at(*tree.all("integer", WidgetKind::Button).front());
    ASSERT_TRUE(tree.choose("Add comment above"));
    EXPECT_EQ(tree.text(), "#\nn = 5   # five\n");
    tree.frame();
    tree.frame();
    EXPECT_TRUE(tree.ui.find("comment/n/above/0")->focused);

    // inside an array the comment must end its line, or it would swallow the rest
    Tree array{parse("a = [1, 2]\n"), open};
    array.frame();
    array.click_at(*array.all("integer", WidgetKind::Button).front());
    ASSERT_TRUE(array.choose("Add comment beside"));
    EXPECT_EQ(array.text(), "a = [1   #\n, 2]\n");
    // Parsing the result again and counting two elements shows that the 2 is still a value and not
    // part of the comment.
    auto reparsed = tomldoc::parse(array.text());
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(std::get<tomldoc::Array>(tomldoc::find(reparsed->root, "a")->as_value()->data)
                  .values.size(),
              2u);

    // the last element of a one-per-line array ends its line in its suffix
    Tree lines{parse("a = [\n  1,\n  2\n]\n"), open};
    lines.frame();
    lines.click_at(*lines.all("integer", WidgetKind::Button)[1]);
    ASSERT_TRUE(lines.choose("Add comment beside"));
    EXPECT_EQ(lines.text(), "a = [\n  1,\n  2   #\n]\n");
}

// The root's path is empty, so its row has the ids `/add` and `kind picker//add`; the row of a
// table `p` would have `p/add`.
TEST(AddRows, AddAKeyOfTheChosenKindAndRefuseTakenNames) {
    OpenPolicy open;
    Tree tree{parse("name = 'x'\n"), open};
    tree.frame();
    const auto* add = tree.ui.find("Add", WidgetKind::Button);
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->enabled) << "no name yet";

    ASSERT_TRUE(tree.type_into("/add", "name"));
    EXPECT_TRUE(tree.ui.shows("name taken"));
    EXPECT_FALSE(tree.ui.find("Add", WidgetKind::Button)->enabled);
    // Four presses remove "name" letter by letter before the free name is typed.
    tree.key(ImGuiKey_Backspace, 4);
    tree.ui.type("port");
    tree.frame();
    EXPECT_FALSE(tree.ui.shows("name taken"));

    ASSERT_TRUE(tree.click("kind picker//add", WidgetKind::Button));
    ASSERT_TRUE(tree.choose("integer"));
    // The picker's label is its id; the chosen kind is in the record's text.
    EXPECT_EQ(tree.ui.find("kind picker//add")->text, "integer");
    ASSERT_TRUE(tree.click("Add", WidgetKind::Button));
    // A new integer starts as 0, so the document is valid before the user enters a value.
    EXPECT_EQ(tree.text(), "name = 'x'\nport = 0\n");
    tree.frame();
    EXPECT_EQ(tree.ui.find("/add", WidgetKind::TextField)->text, "") << "the field empties";
    EXPECT_EQ(tree.ui.find("kind picker//add")->text, "integer") << "the kind stays chosen";

    // Typing adds to what a field holds. Had the last name stayed, this would ask for
    // "portserver".
    ASSERT_TRUE(tree.type_into("/add", "server"));
    ASSERT_TRUE(tree.click("kind picker//add", WidgetKind::Button));
    ASSERT_TRUE(tree.choose("table"));
    ASSERT_TRUE(tree.click("Add", WidgetKind::Button));
    // A table is written as a header after a blank line, not as a key with a value.
    EXPECT_EQ(tree.text(), "name = 'x'\nport = 0\n\n[server]\n");
}

TEST(AddRows, AnInlineTableOffersNoTableAndAnArrayAppendsInItsLayout) {
    OpenPolicy open;
    Tree tree{parse("p = { x = 1 }\n"), open};
    tree.frame();
    ASSERT_TRUE(tree.click("kind picker/p/add", WidgetKind::Button));
    std::vector<std::string> offered;
    for (const auto& item : tree.popup()) {
        offered.push_back(item.label);
    }
    // A `[header]` section cannot stand inside an inline table, so "table" is not offered there.
    EXPECT_EQ(offered, all_but({"table"}));

    Tree array{parse("a = [\n  1,\n  2\n]\n"), open};
    array.frame();
    // the array's own row comes before the root's "add a key" row
    auto adds = array.all("Add", WidgetKind::Button);
    ASSERT_EQ(adds.size(), 2u);
    // An element needs no name, so this button is enabled at once, unlike the one for a new key.
    EXPECT_TRUE(adds.front()->enabled);
    array.click_at(*adds.front());
    // The new element is an empty text. The old last element gains a comma, and the new line takes
    // over the indentation.
    EXPECT_EQ(array.text(), "a = [\n  1,\n  2,\n  \"\"\n]\n");
}

TEST(SectionActionRow, ItsKeyFieldSelectsTheSection) {
    OpenPolicy open;
    Tree tree{parse("[server]\nport = 80\n"), open};
    tree.frame();
    ASSERT_TRUE(tree.click("server/key", WidgetKind::TextField));
    // `selected` holds what the tree returned for the last frame, here the path of the section
    // whose key field has the focus.
    EXPECT_EQ(tree.selected, (tabulet::KeyPath{"server"}));
    tree.ui.type("s");
    tree.frame();
    tree.click_away();
    // The click that commits "servers" also takes the focus away, and the selection ends with it.
    EXPECT_EQ(tree.selected, std::nullopt);
    EXPECT_EQ(tree.text(), "[servers]\nport = 80\n");
}

TEST(RemoveButton, RemovesItsEntryOrElementOnly) {
    OpenPolicy open;
    Tree tree{parse("a = 1\n# b\nb = [7, 8, 9]\nc = 3\n"), open};
    tree.frame();
    // rows in order: a, the array b (its own row and its three elements), c
    auto bins = tree.all("🗑", WidgetKind::Button);
    ASSERT_EQ(bins.size(), 6u);
    std::vector<std::string> hovers;
    for (const auto& widget : tree.ui.widgets()) {
        if (widget.kind == WidgetKind::HoverText && widget.label == "🗑") {
            hovers.push_back(widget.text);
        }
    }
    EXPECT_EQ(hovers, (std::vector<std::string>{"Remove this key", "Remove this key",
                                                "Remove this element", "Remove this element",
                                                "Remove this element", "Remove this key"}));
    // Index 0 is a, 1 is the row of b, and 2 to 4 are its elements, so index 3 removes the 8.
    tree.click_at(*bins[3]);
    EXPECT_EQ(tree.text(), "a = 1\n# b\nb = [7, 9]\nc = 3\n");
    // The earlier pointers describe a frame drawn before the removal, so the buttons are looked up
    // again. Index 1 is still the row of b, and removing it takes the comment above along.
    tree.click_at(*tree.all("🗑", WidgetKind::Button)[1]);
    EXPECT_EQ(tree.text(), "a = 1\nc = 3\n");
}

// Every button of the open tree, and every enabled entry of every menu it opens, on a document
// that mixes the forms TOML allows: whatever is clicked, the document still reads.
TEST(Controls, EveryButtonAndMenuChoiceLeavesADocumentThatReads) {
    const char* source = "# top\na = 1  # one\nlist = [\n  1, # first\n  [2],\n  3\n]\n"
                         "point = { x = 1, y = [1, 2], z = { w = 'a' } }\n"
                         "dotted.key = 'v'\n\n[server]  # main\nport = 80\n\n[server.tls]\n"
                         "on = true\n\n[[products]]\nsku = 1\n[[products]]\nat = 07:30:00\n";
    OpenPolicy open;
    // Leaves out disabled buttons and the kind pickers of the add rows. The pointers refer to the
    // tree's last frame and must be used before it draws again.
    auto buttons = [](const Tree& tree) {
        std::vector<const gui::WidgetRecord*> found;
        for (const auto& widget : tree.ui.widgets()) {
            if (widget.kind == WidgetKind::Button && widget.enabled &&
                !widget.label.starts_with("kind picker/")) {
                found.push_back(&widget);
            }
        }
        return found;
    };
    // Each try starts from the same source, so an index found in `probe` names the same button
    // here, and no edit builds on another.
    auto fresh = [&](std::size_t button) {
        auto tree = std::make_unique<Tree>(parse(source), open);
        tree->frame();
        tree->click_at(*buttons(*tree).at(button));
        return tree;
    };
    Tree probe{parse(source), open};
    probe.frame();
    const std::size_t count = buttons(probe).size();
    // Guards against an empty or nearly empty button list, with which the loop would pass without
    // testing much.
    ASSERT_GT(count, 30u);
    std::size_t tried = 0;
    for (std::size_t button = 0; button < count; ++button) {
        auto tree = fresh(button);
        // The label comes from `probe`, which is never clicked; the clicked tree may already draw
        // other buttons.
        const std::string label = buttons(probe)[button]->label;
        auto menu = tree->popup();
        // Without a popup the click itself was the action, so its result is checked right away.
        if (menu.empty()) {
            ++tried;
            EXPECT_TRUE(tomldoc::parse(tree->text())) << label << ":\n" << tree->text();
            continue;
        }
        for (std::size_t item = 0; item < menu.size(); ++item) {
            if (!menu[item].enabled) {
                continue;
            }
            // Choosing an entry changes the document, so each one gets a new tree with the same
            // menu opened again.
            auto chosen = fresh(button);
            chosen->click_at(chosen->popup().at(item));
            chosen->frame();
            ++tried;
            EXPECT_TRUE(tomldoc::parse(chosen->text()))
                << label << " / " << menu[item].label << ":\n"
                << chosen->text();
        }
    }
    // A direct button counts once and a menu once per enabled entry. With 40 buttons of which 15
    // open menus, those menus must yield at least 16 choices, so this fails if menus stop opening
    // or offer too little.
    EXPECT_GT(tried, count);
}

TEST(OpenPolicy, AnEmptyDocumentShowsOnlyTheNewKeyRowAndTheEndComment) {
    OpenPolicy open;
    Tree tree{parse(""), open};
    tree.frame();
    std::vector<std::string> drawn;
    for (const auto& widget : tree.ui.widgets()) {
        // Hover texts are recorded as widgets too, but they are not controls of their own.
        if (widget.kind != WidgetKind::HoverText) {
            drawn.push_back(widget.label);
        }
    }
    EXPECT_EQ(drawn, (std::vector<std::string>{"/add", "kind picker//add", "Add",
                                               "add a comment at the end"}));
}

} // namespace

namespace {

// Messages about a field go on a line of their own, so that the row's controls stay where they
// are while the user types (long German texts pushed them off a narrow window).
TEST(FieldMessages, StayOnTheirOwnLineAndMoveNoControlOfTheRow) {
    OpenPolicy open;
    Tree tree{parse("a = 1\nb = 2\nwhen = 07:30:00\n"), open};
    tree.frame();
    // Returns the corners by value, so they can be compared with those of later frames. A missing
    // widget fails the test but yields zeros instead of a null access.
    auto rect = [&](std::string_view label, WidgetKind kind) {
        const gui::WidgetRecord* r = tree.ui.find(label, kind);
        EXPECT_NE(r, nullptr) << label;
        return r != nullptr ? std::pair(r->min, r->max) : std::pair(ImVec2(), ImVec2());
    };
    // Compares the left, top and right edges; the height is not checked.
    auto same = [](std::pair<ImVec2, ImVec2> x, std::pair<ImVec2, ImVec2> y) {
        return x.first.x == y.first.x && x.first.y == y.first.y && x.second.x == y.second.x;
    };
    // The id `b` is the value field of the row, `b/key` its name field.
    const auto value = rect("b", WidgetKind::TextField);
    const auto when = rect("when", WidgetKind::TextField);

    ASSERT_TRUE(tree.type_into("b/key", ""));
    tree.key(ImGuiKey_Backspace);
    tree.ui.type("a");
    tree.frame();
    const gui::WidgetRecord* taken = tree.ui.find("name taken");
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(same(rect("b", WidgetKind::TextField), value)) << "the value field stays put";
    // The top of the message must not lie above the bottom of the value field, which puts it under
    // the row.
    EXPECT_GE(taken->min.y, value.second.y);
    tree.click_away();

    ASSERT_TRUE(tree.type_into("when", "x"));
    // The field now holds "07:30:00x", which is no time, so the message appears while the user is
    // still typing.
    const gui::WidgetRecord* refused = tree.ui.find("not a date or time; not saved");
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(same(rect("when", WidgetKind::TextField), when));
    EXPECT_GE(refused->min.y, when.second.y);
    // The harness window is 1040 wide, so the message must end inside it.
    EXPECT_LE(refused->max.x, 1040.0f);
}

} // namespace

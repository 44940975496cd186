// The tree view of a TOML document: one row per key or array element, a collapsible section for
// every table, array of tables, array and inline table, and the document's comments as editable
// lines. Every change goes straight into the in-memory document and keeps all untouched text
// byte for byte; what may change is decided by the host's EditPolicy. The tree keeps nothing of
// its own between frames: what must survive a frame lives in the window's memory (gui/memory.hpp)
// under the keys below.
#pragma once

#include "tabulet_core/comment.hpp"
#include "tabulet_core/kind.hpp"
#include "tomldoc/document.hpp"

#include <imgui.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tabulet {

// A node's place from the root: table and inline-table keys, and "[i]" for the i-th element of
// an array or table of an array of tables. The root is the empty path.
using KeyPath = std::vector<std::string>;

// The parts joined with "."; the root gives the empty text.
std::string join_path(const KeyPath& path);

// What the host allows. Borrowed for one call of show_document_tree.
class EditPolicy {
  public:
    virtual ~EditPolicy() = default;
    // The key name, kind and value of the node are fixed and it may not be removed.
    virtual bool is_locked(const KeyPath& path) const = 0;
    // Nothing may be added to this table, inline table, array or (empty path) the root.
    virtual bool is_sealed(const KeyPath& path) const = 0;
    // The text to show for a locked text value instead of `text`, or nothing to show it as is.
    virtual std::optional<std::string> display_text(std::string_view text) const = 0;
    // Every comment line is shown read-only, like a locked value: its text can be selected
    // and copied but not changed.
    virtual bool comments_read_only() const { return false; }
};

// Locks and seals every path: a viewer in which at most the comment lines can be edited
// (Comments::Editable) or nothing at all (Comments::ReadOnly). `display` gives display_text
// (none: texts are shown unchanged).
class ReadOnlyPolicy final : public EditPolicy {
  public:
    enum class Comments { Editable, ReadOnly };
    using Display = std::function<std::optional<std::string>(std::string_view)>;
    explicit ReadOnlyPolicy(Display display = {}, Comments comments = Comments::Editable)
        : display_(std::move(display)), comments_(comments) {}
    bool is_locked(const KeyPath&) const override { return true; }
    bool is_sealed(const KeyPath&) const override { return true; }
    std::optional<std::string> display_text(std::string_view text) const override {
        return display_ ? display_(text) : std::nullopt;
    }
    bool comments_read_only() const override { return comments_ == Comments::ReadOnly; }

  private:
    Display display_;
    Comments comments_;
};

// Keys of the window's memory (gui::memory_id of these names).
inline constexpr std::string_view TYPING_MEMORY = "tabulet::typing";       // TypingStore
inline constexpr std::string_view SELECTION_MEMORY = "tabulet::selection"; // KeyPath
inline constexpr std::string_view OPEN_ALL_MEMORY = "tabulet::open_all";   // bool
// While a tree is drawn: its policy's comments_read_only.
inline constexpr std::string_view COMMENTS_READ_ONLY_MEMORY = "tabulet::comments_read_only";

// Field identifier (ImGui ID within the tree's area) -> the text being typed into that field.
using TypingStore = std::unordered_map<ImGuiID, std::string>;

// For the host, inside a frame: the next show_document_tree expands (true) or collapses (false)
// every section once.
void request_open_all(bool expand);

// Draws one frame of the tree inside the current ImGui window, identified by `area_id`. Returns
// the path of the row whose field has the keyboard focus in this frame.
std::optional<KeyPath> show_document_tree(std::string_view area_id, tomldoc::Document& document,
                                          const EditPolicy& policy);

// The rows of the root table as counted for the default-open rule: a tree of fewer than 201
// rows starts with every section open, a larger one with every section closed.
std::size_t count_rows(const tomldoc::Table& root);
inline constexpr std::size_t DEFAULT_OPEN_LIMIT = 201;

// Field identifiers: texts, made into ImGui IDs inside the tree's area and an ID scope of the
// field's path (so that paths joining to the same text stay apart).
std::string value_field_id(const KeyPath& path);
std::string comment_field_id(const KeyPath& path, tabulet_core::CommentPlace place,
                             std::size_t line);

// The comment line editor. Draws "#" and a field over `width` points; while focused it shows
// the typed text from the typing store. Returns the typed text when the field loses focus with
// a text different from `current`. `take_focus` gives it the keyboard focus. `id` is hashed in
// the current ID stack, which also keys its typing-store entry.
std::optional<std::string> comment_line_field(std::string_view id, std::string_view current,
                                              float width, bool take_focus = false);

// Draws every comment line of one place and writes a committed edit back into `text`: a trimmed
// empty edit removes the line. Returns whether one of its fields has the keyboard focus.
bool comment_block(const KeyPath& path, tabulet_core::CommentPlace place, tomldoc::DecorText& text);

// Draws the beside comment of a value, if it has one, `width` points wide (0: the rest of the
// row), and writes a committed edit back into `suffix`. Returns whether it has the focus.
bool beside_comment(const KeyPath& path, tomldoc::DecorText& suffix, float width = 0);

// The "add" actions. Each writes the new, empty comment into the document and asks for the
// keyboard focus on its field in the next frame; call them inside the tree's area (from its
// controls).
void add_comment_above(const KeyPath& path, tomldoc::DecorText& prefix);
void add_comment_beside(const KeyPath& path, tomldoc::DecorText& suffix);
void add_comment_at_end(tomldoc::Document& document);

} // namespace tabulet

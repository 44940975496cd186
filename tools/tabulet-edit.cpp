// tabulet-edit FILE.toml: the Tabulet tree with every editing control open, over a TOML file in
// a window. "Save" (or Ctrl+S) writes the document back through file_save: a temporary file
// beside it renamed over it with the old owner, mode and attributes, or the file itself when it
// has other names; a change by another program, a deletion or a read-only file is asked about
// first. Ctrl+Z undoes an edit, Ctrl+Shift+Z and Ctrl+Y redo it; closing the window with unsaved
// edits asks first. It is where the tree's editing is tried by hand; the program itself only
// ever shows the tree locked.
#include "file_save/file_save.hpp"
#include "glossa/glossa.hpp"
#include "gui/host.hpp"
#include "gui/panels.hpp"
#include "gui/shell.hpp"
#include "gui/widgets.hpp"
#include "tabulet/catalogue.hpp"
#include "tabulet/tree.hpp"
#include "tabulet_core/text.hpp"
#include "tomldoc/document.hpp"

#include "name_argument.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tabulet_edit {

namespace fs = std::filesystem;

// Everything may be edited and added.
class OpenPolicy final : public tabulet::EditPolicy {
  public:
    bool is_locked(const tabulet::KeyPath&) const override { return false; }
    bool is_sealed(const tabulet::KeyPath&) const override { return false; }
    std::optional<std::string> display_text(std::string_view) const override {
        return std::nullopt;
    }
};

using tabulet_core::tr;

// The document's texts, one for each edit of the session: each undo step gives back exactly the
// bytes the document had, since the writer reproduces a parsed text byte for byte.
struct History {
    std::vector<std::string> texts; // texts[index] is the document now
    std::size_t index = 0;
    // The widget that was active when the document began to differ from texts[index]: a field
    // being typed into or a number being dragged makes one step, taken when it lets go.
    std::optional<ImGuiID> owner;
};

struct Editor {
    fs::path path;
    std::optional<tomldoc::Document> document; // none: the file could not be read or parsed
    std::string message;                       // the status line, one slot
    bool message_is_error = false;
    std::string saved_text; // what the file holds, as far as this editor knows
    std::string text;       // the document's text at the end of the last frame
    History history;
    bool close_wanted = false; // a close was asked for; the next frame decides
    bool asking = false;       // "Save changes ... before closing?" is shown
    bool closing = false;      // the window may close now
    // The file as opened, its folder held (none: it could not be read), and a save waiting for
    // the user's answer with what was answered so far.
    std::optional<file_save::Target> target;
    std::optional<file_save::ErrorKind> question;
    file_save::SaveOptions save_options;
    bool close_after_question = false; // the save that asks was the close question's "Save"

    bool changed() const { return document && text != saved_text; }
};

std::string tr_file(std::string_view msgid, const fs::path& path) {
    return glossa::format_named(tabulet_core::tr(msgid), {{"file", path.string()}});
}

// A failure's one line in the user's language; the reason is either the system's words (left
// as they are) or a name for what now stands at the file's name.
std::string describe(const file_save::SaveError& error) {
    return glossa::format_named(
        tabulet_core::tr(file_save::message_template(error.kind)),
        {{"file", error.file},
         {"reason", error.reason.empty() ? std::string_view() : tabulet_core::tr(error.reason)}});
}

std::expected<std::string, std::string> read_file(const fs::path& path) {
    auto opened = file_save::open_target(path);
    if (!opened) {
        return std::unexpected(describe(opened.error()));
    }
    return std::move(opened->text);
}

// Takes `text` as the document and as what the file holds, or shows why it does not parse.
void take_text(Editor& editor, std::string text) {
    auto document = tomldoc::parse(text);
    if (!document) {
        editor.document.reset();
        editor.message = document.error().text();
        editor.message_is_error = true;
        return;
    }
    editor.document = std::move(*document);
    editor.saved_text = std::move(text);
    // A new text from the file starts the undo history afresh: the edits before it are gone.
    editor.text = editor.saved_text;
    editor.history = History{};
    editor.history.texts.push_back(editor.saved_text);
}

Editor open_editor(const fs::path& path) {
    Editor editor;
    editor.path = path;
    auto opened = file_save::open_target(path);
    if (!opened) {
        editor.message = describe(opened.error());
        editor.message_is_error = true;
        return editor;
    }
    editor.target = std::move(opened->target);
    take_text(editor, std::move(opened->text));
    return editor;
}

// Writes the document to the file it was read from. False when nothing was saved: the reason is
// in the message, or a question for the user waits in `question` (draw_save_question asks it
// and saves again with the answer).
bool save(Editor& editor) {
    if (!editor.document || !editor.target) {
        return false;
    }
    std::string text = tomldoc::to_string(*editor.document);
    auto saved = file_save::save(*editor.target, text, editor.save_options);
    if (!saved) {
        using enum file_save::ErrorKind;
        const file_save::ErrorKind kind = saved.error().kind;
        if (kind == ChangedOnDisk || kind == Deleted || kind == ReadOnly) {
            editor.question = kind;
            editor.message.clear();
            editor.message_is_error = false;
            return false;
        }
        editor.question.reset();
        editor.save_options = {};
        editor.message = describe(saved.error());
        editor.message_is_error = true;
        return false;
    }
    editor.question.reset();
    editor.save_options = {};
    editor.saved_text = std::move(text);
    editor.message = tr_file("Saved {file}.", editor.path);
    editor.message_is_error = false;
    return true;
}

enum class Answer { Overwrite, WriteAnew, Reload, Cancel };

// Saves again with what was answered; a save the close question asked for closes the window once
// it has succeeded.
void saved_after_question(Editor& editor) {
    if (save(editor) && editor.close_after_question) {
        editor.closing = true;
    }
    if (!editor.question) {
        editor.close_after_question = false;
    }
}

void answer_save_question(Editor& editor, Answer answer) {
    switch (answer) {
    case Answer::Overwrite:
        if (editor.question == file_save::ErrorKind::ChangedOnDisk) {
            editor.save_options.overwrite_changed = true;
        } else {
            editor.save_options.overwrite_read_only = true;
        }
        saved_after_question(editor);
        return;
    case Answer::WriteAnew:
        editor.save_options.recreate_deleted = true;
        saved_after_question(editor);
        return;
    case Answer::Reload:
        break;
    case Answer::Cancel:
        editor.question.reset();
        editor.save_options = {};
        editor.close_after_question = false;
        return;
    }
    editor.close_after_question = false;
    // Reload: the other program's text replaces the edits.
    editor.question.reset();
    editor.save_options = {};
    auto text = file_save::reload(*editor.target);
    if (!text) {
        editor.message = describe(text.error());
        editor.message_is_error = true;
        return;
    }
    editor.message = tr_file("Reloaded {file}.", editor.path);
    editor.message_is_error = false;
    take_text(editor, std::move(*text));
}

// The waiting save question, in a bar under the top one, with its answers as buttons.
void draw_save_question(Editor& editor) {
    if (!editor.question) {
        return;
    }
    const file_save::ErrorKind kind = *editor.question;
    gui::top_panel("save question", [&] {
        gui::space(6);
        ImGui::AlignTextToFramePadding();
        gui::strong_label(tr_file(file_save::message_template(kind), editor.path));
        std::optional<Answer> answer;
        auto offer = [&](std::string_view label, Answer meant) {
            ImGui::SameLine();
            if (gui::button(tabulet_core::tr(label))) {
                answer = meant;
            }
        };
        if (kind == file_save::ErrorKind::Deleted) {
            offer("Write anew", Answer::WriteAnew);
        } else {
            offer("Overwrite", Answer::Overwrite);
        }
        if (kind == file_save::ErrorKind::ChangedOnDisk) {
            offer("Reload", Answer::Reload);
        }
        offer("Cancel", Answer::Cancel);
        gui::space(6);
        if (answer) {
            answer_save_question(editor, *answer);
        }
    });
}

// SDL's scancodes for the letters of the shortcuts: the SDL backend of ImGui 1.86 indexes
// io.KeysDown by scancode, and ImGuiKey has no Q or S of its own.
constexpr int SCANCODE_Q = 20;
constexpr int SCANCODE_S = 22;
constexpr int SCANCODE_Y = 28;
constexpr int SCANCODE_Z = 29;

bool ctrl_key_pressed(int scancode) {
    return ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(scancode, false);
}

enum class Command { none, save, undo, redo, close };

Command shortcut() {
    if (ctrl_key_pressed(SCANCODE_S)) {
        return Command::save;
    }
    if (ctrl_key_pressed(SCANCODE_Z)) {
        return ImGui::GetIO().KeyShift ? Command::redo : Command::undo;
    }
    if (ctrl_key_pressed(SCANCODE_Y)) {
        return Command::redo;
    }
    if (ctrl_key_pressed(SCANCODE_Q)) {
        return Command::close;
    }
    return Command::none;
}

// Called after the tree was drawn: the document's text now, a new undo step when an edit has
// been committed. A message about an earlier state (a save, an error) goes once the text changes.
void note_frame(Editor& editor, ImGuiID active) {
    if (!editor.document) {
        return;
    }
    std::string text = tomldoc::to_string(*editor.document);
    if (text != editor.text) {
        editor.message.clear();
        editor.message_is_error = false;
    }
    editor.text = std::move(text);
    History& history = editor.history;
    if (editor.text == history.texts[history.index]) {
        history.owner.reset();
        return;
    }
    if (!history.owner) {
        history.owner = active;
    }
    if (active == 0 || active != *history.owner) {
        history.texts.resize(history.index + 1);
        history.texts.push_back(editor.text);
        ++history.index;
        history.owner.reset();
    }
}

// Puts the document back to undo step `index`.
void restore(Editor& editor, std::size_t index) {
    auto document = tomldoc::parse(editor.history.texts[index]);
    if (!document) {
        editor.message = document.error().text();
        editor.message_is_error = true;
        return;
    }
    editor.document = std::move(*document);
    editor.history.index = index;
    editor.history.owner.reset();
    if (editor.text != editor.history.texts[index]) {
        editor.message.clear();
        editor.message_is_error = false;
    }
    editor.text = editor.history.texts[index];
}

bool can_undo(const Editor& editor) {
    return editor.document && editor.history.index > 0;
}

bool can_redo(const Editor& editor) {
    return editor.document && editor.history.index + 1 < editor.history.texts.size();
}

// Saves, and tells whether the file now holds the document.
bool save_succeeded(Editor& editor) {
    if (save(editor)) {
        return true;
    }
    // A save that asks first (changed on disk, deleted, read-only) closes once it is answered.
    editor.close_after_question = editor.question.has_value();
    return false;
}

// The title of the window: an unsaved document's starts with "*", as in desktop editors. ASCII
// only: SDL writes the title into WM_NAME as Latin-1, where a bullet's UTF-8 bytes turn into
// three other characters for the window managers that read it there.
std::string window_title(const Editor& editor) {
    std::string title = editor.changed() ? "* " : "";
    title += editor.path.filename().string();
    title += " - tabulet-edit";
    return title;
}

// The question asked before a window with unsaved edits closes, in place of the tool bar.
void close_question(Editor& editor) {
    gui::space(6);
    ImGui::AlignTextToFramePadding();
    gui::strong_label(glossa::format_named(tr("Save changes to {file} before closing?"),
                                           {{"file", editor.path.string()}}));
    ImGui::SameLine();
    // Enter answers Save and Escape Cancel, as in a desktop dialog.
    if (gui::button(tr("Save")) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)) {
        editor.asking = false;
        editor.closing = save_succeeded(editor);
    }
    ImGui::SameLine();
    if (gui::button(tr("Discard"))) {
        editor.asking = false;
        editor.closing = true;
    }
    ImGui::SameLine();
    if (gui::button(tr("Cancel")) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        editor.asking = false;
    }
    gui::space(6);
}

void tool_bar(Editor& editor, Command& command) {
    gui::space(6);
    const bool open = editor.document.has_value();
    if (gui::button(tr("Save"), open)) {
        command = Command::save;
    }
    ImGui::SameLine();
    if (gui::button(tr("Undo"), can_undo(editor))) {
        command = Command::undo;
    }
    ImGui::SameLine();
    if (gui::button(tr("Redo"), can_redo(editor))) {
        command = Command::redo;
    }
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    std::string status = editor.path.string();
    if (editor.changed()) {
        status += ' ';
        status += tr("(changed)");
    }
    gui::label(status);
    // On the same line, so that a message does not move the tree under the pointer.
    if (!editor.message.empty()) {
        ImGui::SameLine();
        if (editor.message_is_error) {
            gui::error_label(editor.message);
        } else {
            gui::weak_label(editor.message, true);
        }
    }
    gui::space(6);
}

void draw_editor(Editor& editor) {
    Command command = editor.asking ? Command::none : shortcut();
    if (editor.close_wanted) {
        editor.close_wanted = false;
        if (!editor.asking) {
            command = Command::close;
        }
    }
    if (command != Command::none) {
        // A field being edited writes its text into the document when it lets go, which the
        // tree below sees in this same frame; the command comes after it.
        ImGui::ClearActiveID();
    }
    gui::top_panel("top 1", [&] {
        if (editor.asking) {
            close_question(editor);
        } else {
            tool_bar(editor, command);
        }
    });
    draw_save_question(editor);
    gui::central_panel([&] {
        if (editor.document) {
            ImGui::BeginDisabled(editor.asking);
            tabulet::show_document_tree("tabulet", *editor.document, OpenPolicy{});
            ImGui::EndDisabled();
        }
    });
    note_frame(editor, ImGui::GetActiveID());
    switch (command) {
    case Command::none:
        break;
    case Command::save:
        if (editor.document) {
            save(editor);
        }
        break;
    case Command::undo:
        if (can_undo(editor)) {
            restore(editor, editor.history.index - 1);
        }
        break;
    case Command::redo:
        if (can_redo(editor)) {
            restore(editor, editor.history.index + 1);
        }
        break;
    case Command::close:
        if (editor.changed()) {
            editor.asking = true;
        } else {
            editor.closing = true;
        }
        // The shell draws no frame without input: one more shows the question, or ends.
        if (const auto& context = gui::Host::current().gui()) {
            context->request_repaint();
        }
        break;
    }
}

class EditorApp final : public gui::Application {
  public:
    explicit EditorApp(Editor editor) : editor_(std::move(editor)) {}
    void frame() override { draw_editor(editor_); }
    // The frame decides, after the field being typed into has let go of its edit.
    bool close_requested() override {
        editor_.close_wanted = true;
        return false;
    }
    bool should_close() const override { return editor_.closing; }
    std::string window_title() const override { return tabulet_edit::window_title(editor_); }

  private:
    Editor editor_;
};

gui::WindowOptions window_options(const fs::path& path) {
    gui::WindowOptions options;
    options.app_name = path.filename().string() + " - tabulet-edit";
    options.app_id = "tabulet-edit";
    options.width = 900;
    options.height = 700;
    options.min_width = 480;
    options.min_height = 320;
    return options;
}

constexpr std::string_view USAGE = "usage: tabulet-edit [--] FILE.toml\n";
constexpr std::string_view HELP =
    "Edits a TOML file in a window as the Tabulet tree, every key and value open to change.\n"
    "\n"
    "  Ctrl+S          save (through a temporary file renamed over FILE)\n"
    "  Ctrl+Z          undo the last edit\n"
    "  Ctrl+Shift+Z    redo (also Ctrl+Y)\n"
    "  Ctrl+Q          close; unsaved edits are asked about first (Enter saves them,\n"
    "                  Escape goes back to the document)\n"
    "\n"
    "Numbers are dragged sideways or typed after one click; a float drag steps by the\n"
    "value's last decimal place, by 0.1 with Ctrl held and by 1 with Shift held.\n"
    "\n"
    "  --              what follows is FILE, even when it starts with -\n"
    "  -h, --help      show this text and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "The window needs X11 (DISPLAY) or Wayland (WAYLAND_DISPLAY); SDL_VIDEODRIVER names\n"
    "another of SDL's video drivers explicitly.\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 when FILE cannot be opened as a file or\n"
    "the window cannot be made (the reason on standard error), 2 for wrong arguments.\n";

std::string describe_errno(int error) {
    return std::strerror(error);
}

// Refuses a path that names something other than a file (a folder, a pipe, a device) before any
// window: a pipe would block the read. A missing file is left to the editor, which says so in
// its window. Opened without blocking, then looked at through the descriptor.
std::expected<void, std::string> check_path(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            return {};
        }
        return std::unexpected("cannot open " + path.string() + ": " + describe_errno(errno));
    }
    struct stat status {};
    const int stated = ::fstat(fd, &status);
    const int error = errno;
    ::close(fd);
    if (stated != 0) {
        return std::unexpected("cannot open " + path.string() + ": " + describe_errno(error));
    }
    if (S_ISDIR(status.st_mode)) {
        return std::unexpected(path.string() + " is a folder, not a file");
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(path.string() + " is not a regular file");
    }
    return {};
}

int run(int argc, char** argv) {
    const std::variant<std::string, int> command =
        tools::read_name_argument(std::span<char* const>(argv, static_cast<std::size_t>(argc)),
                                  {"tabulet-edit", QQ_VERSION, USAGE, HELP});
    if (const int* status = std::get_if<int>(&command)) {
        return *status;
    }
    const fs::path path(std::get<std::string>(command));
    if (auto checked = check_path(path); !checked) {
        std::fprintf(stderr, "tabulet-edit: %s\n", checked.error().c_str());
        return 1;
    }
    if (auto language = glossa::detect_language()) {
        glossa::install_catalogue(tabulet_core::catalogue_slot(), tabulet::built_in_catalogues(),
                                  *language);
    }
    Editor editor = open_editor(path);
    auto result = gui::run_native(window_options(path), [&](const gui::CreationContext&) {
        // Said once the window shows it too; without a window the one line is why there is none.
        if (editor.message_is_error) {
            std::fprintf(stderr, "tabulet-edit: %s\n", editor.message.c_str());
        }
        return std::make_unique<EditorApp>(std::move(editor));
    });
    if (!result) {
        std::fprintf(stderr, "tabulet-edit: %s\n", result.error().text().c_str());
        return 1;
    }
    return 0;
}

} // namespace tabulet_edit

#ifndef TABULET_EDIT_NO_MAIN
int main(int argc, char** argv) {
    return tabulet_edit::run(argc, argv);
}
#endif

// tabulet-edit FILE.toml: the Tabulet tree with every editing control open, over a TOML file in
// a window. "Save" (or Ctrl+S) writes the document back through a temporary file beside it and
// a rename, so the file is either the old text or the new one, never half of it. Ctrl+Z undoes
// an edit, Ctrl+Shift+Z and Ctrl+Y redo it; closing the window with unsaved edits asks first.
// It is where the tree's editing is tried by hand; the program itself only ever shows the tree
// locked.
#include "glossa/glossa.hpp"
#include "gui/host.hpp"
#include "gui/panels.hpp"
#include "gui/shell.hpp"
#include "gui/widgets.hpp"
#include "tabulet/catalogue.hpp"
#include "tabulet/tree.hpp"
#include "tabulet_core/text.hpp"
#include "tomldoc/document.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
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

    bool changed() const { return document && text != saved_text; }
};

std::string describe_errno(int error) {
    return std::strerror(error);
}

std::expected<std::string, std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot read " + path.string() + ": " + describe_errno(errno));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return std::unexpected("cannot read " + path.string() + ": read error");
    }
    return text.str();
}

Editor open_editor(const fs::path& path) {
    Editor editor;
    editor.path = path;
    auto text = read_file(path);
    if (!text) {
        editor.message = text.error();
        editor.message_is_error = true;
        return editor;
    }
    auto document = tomldoc::parse(*text);
    if (!document) {
        editor.message = document.error().text();
        editor.message_is_error = true;
        return editor;
    }
    editor.document = std::move(*document);
    editor.saved_text = std::move(*text);
    editor.text = editor.saved_text;
    editor.history.texts.push_back(editor.saved_text);
    return editor;
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int close() {
        int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

// Writes `text` to a new hidden file beside the target, with the target's permission bits, and
// moves it over the target. A link is followed, so that it keeps pointing at the saved file.
std::expected<void, std::string> save_file(const fs::path& path, std::string_view text) {
    std::error_code error;
    fs::path target = fs::weakly_canonical(path, error);
    if (error) {
        target = path;
    }
    auto fail = [&](std::string_view why) {
        return std::unexpected("cannot save " + path.string() + ": " + std::string(why));
    };
    fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string temporary = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.get() < 0) {
        return fail(describe_errno(errno));
    }
    auto fail_and_remove = [&](int code) {
        ::unlink(temporary.c_str());
        return fail(describe_errno(code));
    };
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0 && ::fchmod(fd.get(), status.st_mode & 07777) != 0) {
        return fail_and_remove(errno);
    }
    for (std::size_t written = 0; written < text.size();) {
        ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail_and_remove(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0 || fd.close() != 0) {
        return fail_and_remove(errno);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return fail_and_remove(errno);
    }
    return {};
}

void save(Editor& editor) {
    if (!editor.document) {
        return;
    }
    std::string text = tomldoc::to_string(*editor.document);
    if (auto saved = save_file(editor.path, text); !saved) {
        editor.message = saved.error();
        editor.message_is_error = true;
        return;
    }
    editor.saved_text = std::move(text);
    editor.message = "Saved " + editor.path.string() + ".";
    editor.message_is_error = false;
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
    save(editor);
    return !editor.message_is_error && editor.document &&
           tomldoc::to_string(*editor.document) == editor.saved_text;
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

constexpr std::string_view USAGE = "usage: tabulet-edit FILE.toml\n";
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
    "  -h, --help      show this text and exit\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 when FILE cannot be opened as a file or\n"
    "the window cannot be made, 2 for wrong arguments.\n";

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
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
        std::fwrite(HELP.data(), 1, HELP.size(), stdout);
        return 0;
    }
    if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
        std::fwrite(USAGE.data(), 1, USAGE.size(), stderr);
        return 2;
    }
    const fs::path path = argv[1];
    if (auto checked = check_path(path); !checked) {
        std::fprintf(stderr, "tabulet-edit: %s\n", checked.error().c_str());
        return 1;
    }
    if (auto language = glossa::detect_language()) {
        glossa::install_catalogue(tabulet_core::catalogue_slot(), tabulet::built_in_catalogues(),
                                  *language);
    }
    Editor editor = open_editor(path);
    if (editor.message_is_error) {
        std::fprintf(stderr, "tabulet-edit: %s\n", editor.message.c_str());
    }
    auto result = gui::run_native(window_options(path), [&](const gui::CreationContext&) {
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

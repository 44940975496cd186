// tabulet-edit FILE.toml: the Tabulet tree with every editing control open, over a TOML file in
// a window. "Save" (or Ctrl+S) writes the document back through file_save: a temporary file
// beside it renamed over it with the old owner, mode and attributes, or the file itself when it
// has other names; a change by another program, a deletion or a read-only file is asked about
// first. It is where the tree's editing is tried by hand; the program itself only ever shows
// the tree locked.
#include "file_save/file_save.hpp"
#include "glossa/glossa.hpp"
#include "gui/panels.hpp"
#include "gui/shell.hpp"
#include "gui/widgets.hpp"
#include "tabulet/catalogue.hpp"
#include "tabulet/tree.hpp"
#include "tabulet_core/text.hpp"
#include "tomldoc/document.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

struct Editor {
    fs::path path;
    std::optional<tomldoc::Document> document; // none: the file could not be read or parsed
    std::string message;                       // the status line, one slot
    bool message_is_error = false;
    std::string saved_text; // what the file holds, as far as this editor knows
    // The file as opened, its folder held (none: it could not be read), and a save waiting for
    // the user's answer with what was answered so far.
    std::optional<file_save::Target> target;
    std::optional<file_save::ErrorKind> question;
    file_save::SaveOptions save_options;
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

void answer_save_question(Editor& editor, Answer answer) {
    switch (answer) {
    case Answer::Overwrite:
        if (editor.question == file_save::ErrorKind::ChangedOnDisk) {
            editor.save_options.overwrite_changed = true;
        } else {
            editor.save_options.overwrite_read_only = true;
        }
        save(editor);
        return;
    case Answer::WriteAnew:
        editor.save_options.recreate_deleted = true;
        save(editor);
        return;
    case Answer::Reload:
        break;
    case Answer::Cancel:
        editor.question.reset();
        editor.save_options = {};
        return;
    }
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

// SDL's scancode for S: the SDL backend of ImGui 1.86 indexes io.KeysDown by scancode, and
// ImGuiKey has no S of its own.
constexpr int SCANCODE_S = 22;

bool save_shortcut_pressed() {
    const ImGuiIO& io = ImGui::GetIO();
    return io.KeyCtrl && ImGui::IsKeyPressed(SCANCODE_S, false);
}

void draw_editor(Editor& editor) {
    bool save_now = false;
    if (editor.document && save_shortcut_pressed()) {
        // A field being edited writes its text into the document when it lets go, which the
        // tree below sees in this same frame; the save comes after it.
        ImGui::ClearActiveID();
        save_now = true;
    }
    gui::top_panel("top 1", [&] {
        gui::space(6);
        if (gui::button("Save", editor.document.has_value())) {
            save_now = true;
        }
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        const bool changed =
            editor.document && tomldoc::to_string(*editor.document) != editor.saved_text;
        gui::label(editor.path.string() + (changed ? " (changed)" : ""));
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
    });
    draw_save_question(editor);
    gui::central_panel([&] {
        if (editor.document) {
            tabulet::show_document_tree("tabulet", *editor.document, OpenPolicy{});
        }
    });
    if (save_now) {
        save(editor);
    }
}

class EditorApp final : public gui::Application {
  public:
    explicit EditorApp(Editor editor) : editor_(std::move(editor)) {}
    void frame() override { draw_editor(editor_); }

  private:
    Editor editor_;
};

gui::WindowOptions window_options(const fs::path& path) {
    gui::WindowOptions options;
    // ASCII only: some window managers read the title as Latin-1.
    options.app_name = path.filename().string() + " - tabulet-edit";
    options.app_id = "tabulet-edit";
    options.width = 900;
    options.height = 700;
    options.min_width = 480;
    options.min_height = 320;
    return options;
}

int run(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tabulet-edit FILE.toml\n");
        return 2;
    }
    if (auto language = glossa::detect_language()) {
        glossa::install_catalogue(tabulet_core::catalogue_slot(), tabulet::built_in_catalogues(),
                                  *language);
    }
    const fs::path path = argv[1];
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

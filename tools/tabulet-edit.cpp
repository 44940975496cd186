// tabulet-edit FILE.toml: the Tabulet tree with every editing control open, over a TOML file in
// a window. "Save" (or Ctrl+S) writes the document back through a temporary file beside it and
// a rename, so the file is either the old text or the new one, never half of it. It is where the
// tree's editing is tried by hand; the program itself only ever shows the tree locked.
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

struct Editor {
    fs::path path;
    std::optional<tomldoc::Document> document; // none: the file could not be read or parsed
    std::string message;                       // the status line, one slot
    bool message_is_error = false;
    std::string saved_text; // what the file holds, as far as this editor knows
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

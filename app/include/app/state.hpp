// The application state, owned by the GUI thread, and the operations that change what the
// window shows. Other threads never touch it: the workers it owns (the folder chooser, the
// detail reader, the open action, show in folder; the run, its scan) hand their answers over
// through their own objects, and dropping the state stops them.
#pragma once

#include "app/container_detail.hpp"
#include "app/detail_reader.hpp"
#include "app/results_order.hpp"
#include "content_file/launcher.hpp"
#include "content_file/open_content.hpp"
#include "content_file/show_folder.hpp"
#include "content_file/temp_dir.hpp"
#include "desktop/folder_chooser.hpp"
#include "gui/context.hpp"
#include "qbox/container.hpp"
#include "query/run.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace app {

// The key paths of a finished run and the folder it scanned.
struct FolderKeys {
    std::string folder;
    query::KeyCatalog keys;
};

// A query text that did not parse and where: shown as a mark in the field while the field still
// holds that text and the message under the row is still `message`.
struct QueryErrorPlace {
    std::string text;
    std::size_t offset = 0;
    std::string message;
};

// How the window's workers reach files: the real readers by default; tests put in slow or
// failing stand-ins before the first use.
struct FileAccess {
    DetailReader::Read read_detail = read_container_detail;
    content_file::Extractor extract = content_file::qbox_extractor();
};

struct AppState {
    // Present while a folder chooser is open on its own thread.
    std::optional<desktop::PendingChooser> folder_chooser;
    // Runs replaced by a new query: their workers stop at once and are waited for off the
    // window's thread.
    query::RunRetirer retired_runs;
    // The current or last query run; dropping it stops its worker and waits for it.
    std::optional<query::Run> run;
    std::string query = "select *";
    // When present, named an existing folder at the moment it was set.
    std::optional<std::filesystem::path> folder;
    // Shown under the query row in the error colour; a new message replaces the old.
    std::optional<std::string> query_message;
    // Set with a parse error's message.
    std::optional<QueryErrorPlace> query_error;
    // The queries run in this window, most recent first, without repeats. Never written out.
    std::vector<std::string> query_history;
    // The key paths of the last finished runs, one per folder, the most recent first.
    std::vector<FolderKeys> folder_keys;
    // The selected row and what was read from its container.
    std::optional<SelectedRow> selection;
    // The outcome of a failed "Open content file", shown in the bottom panel.
    std::optional<std::string> open_message;
    // The private temporary directory for extracted content files, made on the first "Open
    // content file"; dropping the state removes it with every file in it.
    std::optional<content_file::TempDir> content_dir;
    bool recursive = false;
    // Whether the shown run descends into subfolders: the flag, or what its `from` clause said.
    bool run_recursive = false;
    // The window as the desktop portal names a dialog's parent (see gui::CreationContext).
    std::string parent_window;
    // The order the results table shows the run's rows in; a new run starts in arrival order.
    ResultsOrder results_order;
    // Counts the runs started, so that what the table keeps of a run is not taken for the next.
    std::uint64_t run_serial = 0;

    // The workers below are declared last, so they are stopped and joined before what they use
    // (the directory above, the reaper) goes.
    // Wakes the window from a worker thread (the GUI context's repaint); may be empty.
    std::function<void()> repaint;
    FileAccess files;
    // Collects openers of content files that outlive the launcher's watch.
    content_file::OpenerReaper opener_reaper;
    // Reads the selected row's container; made with the first selection.
    std::optional<DetailReader> detail_reader;
    // Tells the newest selection's read from earlier ones.
    std::uint64_t selection_ticket = 0;
    // Present while "Open content file" runs for the selected row; dropping it cancels it.
    std::optional<content_file::ContentOpening> opening;
    // Set by the running "Open with…" when no portal could ask and the default opener was used.
    std::shared_ptr<std::atomic<bool>> open_fell_back;
    // Present while "Show in folder" asks the desktop; dropping it waits for the answer.
    std::optional<content_file::FolderShowing> showing;
};

// Makes `path` the folder and runs the query, or says that it is not a folder.
void set_folder(AppState& state, const std::filesystem::path& path, const gui::GuiHandle& gui);

// A folder dropped onto the window is set as the chooser's answer is; a dropped container file
// sets the folder it is in. Anything else is answered as set_folder answers a path that is not
// a folder.
void drop_path(AppState& state, const std::filesystem::path& path, const gui::GuiHandle& gui);

// Parses the query and starts a scan of the folder; nothing without a folder.
void run_query(AppState& state, const gui::GuiHandle& gui);

// Selects a result row: the selection shows it at once, and its container is read on the detail
// reader; take_worker_answers fills the selection in once read. An open action for another
// container is cancelled.
void select_row(AppState& state, std::size_t row_index);

// Drops the selection with its pending read and open action.
void clear_selection(AppState& state);

// Takes what the workers have finished: the selected row's container, the open action's
// outcome (a failure replaces `open_message`). Called at the start of each frame.
void take_worker_answers(AppState& state);

// Takes the run's waiting rows into it and, once it has ended, keeps its key paths
// (take_run_keys). Called at the start of each frame.
void take_run_messages(AppState& state);

// Whether the selected row's container is still being read or its content file opened.
bool work_pending(const AppState& state);

// A path as the user sees it: its bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// Draws one frame of the window from `state`.
void frame(AppState& state, const gui::GuiHandle& gui);

} // namespace app

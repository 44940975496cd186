// set_folder, run_query and the display form of paths.
#include "app/state.hpp"

#include "app_text/app_text.hpp"
#include "boxql/query.hpp"
#include "glossa/glossa.hpp"

#include <system_error>

namespace app {

// Carries a choice of folder or row through to what the window shows. A valid folder leads
// straight into run_query, which parses the query text, starts a scan and installs it as the
// current run; select_row then indexes into that run's rows. Failures end up as text in
// query_message, and display_path makes a path fit for such text.
void set_folder(AppState& state, const std::filesystem::path& path, const gui::GuiHandle& gui) {
    std::error_code ec;
    // With the error_code overload a missing or unreadable path yields false instead of an
    // exception, and gets the same message as a plain file. The old folder and run then stay.
    if (!path.empty() && std::filesystem::is_directory(path, ec)) {
        state.folder = path;
        // Cleared here because run_query keeps the selection when it fails, and it would then
        // belong to the former folder.
        state.selection.reset();
        run_query(state, gui);
        return;
    }
    state.query_message = glossa::format_named(app_text::tr("{path} is not a folder."),
                                               {{"path", display_path(path)}});
}

void run_query(AppState& state, const gui::GuiHandle& gui) {
    if (!state.folder) {
        return;
    }
    state.open_message.reset();
    auto parsed =
        boxql::parse(state.query, boxql::DefaultSource{state.folder->string(), state.recursive});
    if (!parsed) {
        // The selection stays: it can outlive the run it came from.
        state.query_message = parsed.error().text();
        // Dropping the run keeps old results from appearing under the new error.
        state.run.reset();
        return;
    }
    state.query_message.reset();
    auto started = query::start_scan(std::move(*parsed), gui);
    if (!started) {
        state.query_message = started.error().text();
        state.run.reset();
        return;
    }
    state.run = std::move(*started); // the previous worker stops at its next send
    // Cleared only once the new scan has started; both failure paths above leave it.
    state.selection.reset();
}

// An index without a row is ignored, leaving the selection and open_message untouched.
void select_row(AppState& state, std::size_t row_index) {
    if (!state.run || row_index >= state.run->rows.size()) {
        return;
    }
    state.open_message.reset();
    const query::Row& row = state.run->rows[row_index];
    state.selection = qbox::describe_container(state.run->source, row.file, row.path);
}

// Walks the bytes once. lo and hi bound the second byte of a sequence, where overlong forms,
// surrogates and too large values show; later bytes need only be 80 to BF.
std::string display_path(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        std::size_t length = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            lo = b == 0xE0 ? 0xA0 : 0x80; // no overlong forms
            hi = b == 0xED ? 0x9F : 0xBF; // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
        }
        // The longest valid start of a sequence is replaced as one, as UTF-8 decoders agree to.
        std::size_t valid = 1;
        // E2 82 41 stops at 41 with valid 2: one U+FFFD, then the A. ED A0 80 stops at once, and
        // its two leftover bytes are replaced singly, giving three. Bytes that cannot lead a
        // sequence, such as C0 or FF, keep length 0 and skip this loop.
        if (length > 0) {
            while (valid < length && i + valid < n) {
                unsigned char c = s[i + valid];
                unsigned char first_lo = valid == 1 ? lo : 0x80;
                unsigned char first_hi = valid == 1 ? hi : 0xBF;
                if (c < first_lo || c > first_hi) {
                    break;
                }
                ++valid;
            }
        }
        if (length > 0 && valid == length) {
            out.append(bytes, i, length);
        } else {
            out += "\xEF\xBF\xBD";
        }
        // At least 1, so the loop always advances, even on a sequence cut off by the end of the
        // path.
        i += valid;
    }
    return out;
}

} // namespace app

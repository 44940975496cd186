// Without a language (LANG=C) the first frame shows the English source texts.
#include "first_frame_checks.hpp"

namespace {

TEST(FirstFrame, ShowsTheEnglishTextsWithoutAFolder) {
    app_test::set_language_environment(nullptr, "C");
    app::choose_language();
    app_test::expect_first_frame({
        .open_folder = "Open folder…",
        .recursive = "recursive",
        .recursive_hover = "Descend into subdirectories.",
        .no_folder = "No folder chosen.",
        .run = "Run",
        .no_query = "No query has been run.",
        .select_row = "Select a row.",
        .choose_folder = "Choose a folder, then run a query.",
    });
}

} // namespace

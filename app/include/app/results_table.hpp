// The central results area's table of rows.
#pragma once

#include "app/state.hpp"

namespace app {

// Draws the run's rows as a table filling the rest of the panel, in the order of
// `state.results_order`, and acts on what the user did: a click or a key that moves the
// selection selects that row (reading its container), Enter opens the selected row's content
// file, a header click sorts, Ctrl+C and the row menu copy. Precondition: `state.run` is present.
void show_results_table(AppState& state);

} // namespace app

// boxql --watch: after the run, the changes of the watched folder as JSON lines.
#pragma once

#include "query/run.hpp"

#include <functional>

namespace boxql_cli {

// Writes each row change the run's watch sends to standard output as one JSON line,
//   {"op":"add","path":"b.qbox","row":{…}}   {"op":"change",…}   {"op":"remove","path":"b.qbox"}
// and the watch's state on standard error ({"watch":"live"|"network-file-system"|
// "folder-removed"|"cannot-watch","unwatched":N,"text":…}), until the folder cannot be watched any
// more or standard output is gone. `current` and `wait_past` are the wake-up counter of the run's
// worker: its count, and a wait until it has moved past a count seen. The exit status.
int follow_changes(query::Run& run, const std::function<unsigned long()>& current,
                   const std::function<void(unsigned long)>& wait_past, bool rows_written);

} // namespace boxql_cli

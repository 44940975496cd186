// Opening an entry below a folder the walk holds, shared by the walk and the readers.
#pragma once

#include <string>

namespace query {

// openat(folder, path, flags) that follows no link on the way when `follow` is false, the last
// name included (O_NOFOLLOW), and waits for a descriptor when none is to be had; -1 and errno on
// failure.
int open_below(int folder, const std::string& path, int flags, bool follow);

// The same without openat2: one name after another.
int open_name_by_name(int folder, const std::string& path, int flags);

} // namespace query

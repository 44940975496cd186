// Paths below a folder and opening an entry below a folder the walk holds, shared by the walk,
// the readers and the watch.
#pragma once

#include <string>
#include <string_view>

namespace query {

// `folder`/`name`, with one slash between them (none added after a folder that ends in one).
std::string join_path(std::string_view folder, std::string_view name);

// openat(folder, path, flags) that follows no link on the way when `follow` is false, the last
// name included (O_NOFOLLOW), and waits for a descriptor when none is to be had; -1 and errno on
// failure.
int open_below(int folder, const std::string& path, int flags, bool follow);

// The same without openat2: one name after another.
int open_name_by_name(int folder, const std::string& path, int flags);

} // namespace query

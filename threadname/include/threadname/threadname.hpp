// Thread names. The program knows its threads by full names such as "quirebox-query scan";
// Linux keeps at most 15 bytes, so the operating system gets "qq-" and the role ("qq-scan").
#pragma once

#include <string>
#include <string_view>

namespace threadname {

// The name the operating system keeps for `full_name`: "qq-" and the last word, cut to 15 bytes.
std::string os_thread_name(std::string_view full_name);

// Names the calling thread; failures are harmless and ignored.
void name_current_thread(std::string_view full_name);

} // namespace threadname

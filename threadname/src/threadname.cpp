/*
 * Builds a short name from the last word of a full one and applies it to the calling thread.
 */
#include "threadname/threadname.hpp"

#include <pthread.h>

namespace threadname {

std::string os_thread_name(std::string_view full_name) {
    auto space = full_name.rfind(' ');
    std::string role(space == std::string_view::npos ? full_name : full_name.substr(space + 1));
    std::string name = "qq-" + role;
    if (name.size() > 15) {
        // pthread_setname_np rejects a longer name outright, which would leave the thread
        // unrenamed.
        name.resize(15);
    }
    return name;
}

void name_current_thread(std::string_view full_name) {
    pthread_setname_np(pthread_self(), os_thread_name(full_name).c_str());
}

} // namespace threadname

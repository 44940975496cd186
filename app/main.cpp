// Quirebox Query: searches folders of Quirebox containers with boxql queries.
#include "app/startup.hpp"
#include "query/descriptors.hpp"

#include <cstddef>
#include <cstdio>
#include <span>
#include <string_view>

int main(int argc, char** argv) {
    // The one option; anything else in the first place is the folder to open, as before.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::puts("quirebox-query " QQ_VERSION);
        return 0;
    }
    // A scan holds a descriptor per folder it walks and per container it reads.
    query::raise_descriptor_limit();
    return app::run(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
}

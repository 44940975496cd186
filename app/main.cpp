// Quirebox Query: searches folders of Quirebox containers with boxql queries.
#include "app/startup.hpp"
#include "query/descriptors.hpp"

#include <cstddef>
#include <span>

int main(int argc, char** argv) {
    // A scan holds a descriptor per folder it walks and per container it reads.
    query::raise_descriptor_limit();
    return app::run(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
}

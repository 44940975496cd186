// Quirebox Query: searches folders of Quirebox containers with boxql queries.
#include "app/startup.hpp"

#include <cstddef>
#include <span>

int main(int argc, char** argv) {
    return app::run(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
}

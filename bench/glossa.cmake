# bench-glossa: label lookups against a bare hash map over the same texts, and catalogue parsing.
find_package(benchmark REQUIRED)
add_executable(bench-glossa ${CMAKE_CURRENT_LIST_DIR}/glossa.cpp)
target_link_libraries(bench-glossa PRIVATE app-text glossa benchmark::benchmark)

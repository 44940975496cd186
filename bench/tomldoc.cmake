# bench-tomldoc: tomldoc's reader side by side with toml++ on a typical Tabulet and on a 1 MiB
# document, with the peak heap use of each parse.
find_package(benchmark REQUIRED)
find_package(tomlplusplus REQUIRED)
add_executable(bench-tomldoc ${CMAKE_CURRENT_LIST_DIR}/tomldoc.cpp)
target_link_libraries(bench-tomldoc PRIVATE tomldoc benchmark::benchmark tomlplusplus::tomlplusplus)
# The counting operator new/delete pair is malloc/free underneath, which GCC cannot see through.
target_compile_options(bench-tomldoc PRIVATE -Wno-mismatched-new-delete)

# bench-window: the main window's frame drawn headless with 5000 rows of 12 columns, side by
# side with the empty first frame.
find_package(benchmark REQUIRED)
add_executable(bench-window ${CMAKE_CURRENT_LIST_DIR}/window.cpp)
target_link_libraries(bench-window PRIVATE app benchmark::benchmark)

# bench-window: the main window's frame drawn headless: 5000 rows of 12 columns (in arrival
# order and sorted) and a select * of 30,000 columns, side by
# side with the empty first frame; 5000 rows of Arabic and of Hebrew scrolled through, side by
# side with Latin rows.
find_package(benchmark REQUIRED)
add_executable(bench-window ${CMAKE_CURRENT_LIST_DIR}/window.cpp)
target_link_libraries(bench-window PRIVATE app benchmark::benchmark)

# bench-fonts: the font atlas at start-up (the glyphs the first frame needs, against ImGui
# building the fixed ranges the window once loaded) and headless frames of the main window
# while a 5000-row result of Chinese text is scrolled through, against the same window with
# Latin rows.
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_IMGUI REQUIRED IMPORTED_TARGET imgui)
add_executable(bench-fonts ${CMAKE_CURRENT_LIST_DIR}/fonts.cpp)
target_link_libraries(bench-fonts PRIVATE app benchmark::benchmark PkgConfig::BENCH_IMGUI)

# libFuzzer over the container reader; the qbox sources are compiled into the target with
# coverage instrumentation.
#
# clang-14 cannot compile this project against libstdc++ 12 (its std::expected needs C++20
# concepts features clang 14 lacks), so with GCC the target uses GCC's trace-pc and trace-cmp
# instrumentation (counted by qbox_coverage.c, trace-cmp straight into libFuzzer's runtime from
# clang-14) and GCC's sanitizers.
find_package(ZLIB REQUIRED)
set(qbox_root ${CMAKE_CURRENT_LIST_DIR}/../qbox)
add_executable(fuzz-qbox ${CMAKE_CURRENT_LIST_DIR}/qbox.cpp
  ${qbox_root}/src/file.cpp ${qbox_root}/src/source.cpp ${qbox_root}/src/central.cpp
  ${qbox_root}/src/zip.cpp ${qbox_root}/src/container.cpp)
target_include_directories(fuzz-qbox PRIVATE ${qbox_root}/include ${qbox_root}/src)
target_link_libraries(fuzz-qbox PRIVATE tomldoc ZLIB::ZLIB)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(fuzz-qbox PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz-qbox PRIVATE -fsanitize=fuzzer,address,undefined)
else()
  find_library(QQ_LIBFUZZER clang_rt.fuzzer-x86_64
    PATHS /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux /usr/lib/llvm-14/lib/clang/14/lib/linux
    REQUIRED)
  target_compile_options(fuzz-qbox PRIVATE -fsanitize-coverage=trace-pc,trace-cmp
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_library(fuzz-qbox-coverage OBJECT ${CMAKE_CURRENT_LIST_DIR}/qbox_coverage.c)
  target_compile_options(fuzz-qbox-coverage PRIVATE -O2 -fno-sanitize=all)
  target_sources(fuzz-qbox PRIVATE $<TARGET_OBJECTS:fuzz-qbox-coverage>)
  # The runtime still defines the trace-pc hook it no longer supports; ours comes first.
  target_link_options(fuzz-qbox PRIVATE -fsanitize=address,undefined
    -Wl,--allow-multiple-definition)
  target_link_libraries(fuzz-qbox PRIVATE ${QQ_LIBFUZZER} pthread dl)
endif()

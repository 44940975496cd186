# fuzz-qbox: libFuzzer over the container reader. It compiles its own instrumented copy of qbox
# (and of tomldoc, which it calls) so that the rest of the fuzz build stays uninstrumented.
#
# With clang (16 or later: clang 14 cannot compile libstdc++ 12's std::expected) the target uses
# -fsanitize=fuzzer. With GCC it uses GCC's trace-pc and trace-cmp instrumentation: the edges
# are counted by qbox_coverage.c, the comparisons go straight to libFuzzer's runtime, and GCC's
# own sanitizers check memory and behaviour.
find_package(ZLIB REQUIRED)
set(qbox_fuzz_root ${CMAKE_CURRENT_LIST_DIR}/..)
get_target_property(qbox_fuzz_tomldoc_dir tomldoc SOURCE_DIR)
get_target_property(qbox_fuzz_tomldoc_listed tomldoc SOURCES)
set(qbox_fuzz_tomldoc_sources)
foreach(source ${qbox_fuzz_tomldoc_listed})
  if(NOT IS_ABSOLUTE ${source})
    set(source ${qbox_fuzz_tomldoc_dir}/${source})
  endif()
  list(APPEND qbox_fuzz_tomldoc_sources ${source})
endforeach()
get_target_property(qbox_fuzz_textkit_sources textkit SOURCES)
list(TRANSFORM qbox_fuzz_textkit_sources PREPEND ${qbox_fuzz_root}/textkit/)
set(qbox_fuzz_sources ${CMAKE_CURRENT_LIST_DIR}/qbox.cpp ${qbox_fuzz_textkit_sources}
  ${qbox_fuzz_root}/qbox/src/file.cpp ${qbox_fuzz_root}/qbox/src/source.cpp
  ${qbox_fuzz_root}/qbox/src/central.cpp ${qbox_fuzz_root}/qbox/src/zip.cpp
  ${qbox_fuzz_root}/qbox/src/inflate.cpp ${qbox_fuzz_root}/qbox/src/crc32.cpp
  ${qbox_fuzz_root}/qbox/src/text.cpp ${qbox_fuzz_root}/qbox/src/errors.cpp ${qbox_fuzz_root}/qbox/src/open.cpp ${qbox_fuzz_root}/qbox/src/describe.cpp ${qbox_fuzz_root}/qbox/src/extract.cpp ${qbox_fuzz_tomldoc_sources}
  ${qbox_fuzz_root}/qbox/testing/src/zip_builder.cpp)
set(qbox_fuzz_includes ${qbox_fuzz_root}/qbox/include ${qbox_fuzz_root}/qbox/src
  ${qbox_fuzz_root}/tomldoc/include ${qbox_fuzz_root}/tomldoc/src ${qbox_fuzz_root}/textkit/include
  ${qbox_fuzz_root}/qbox/testing/include)

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(WARNING "fuzz-qbox needs clang 16 or later, or GCC; not built")
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(qbox_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  add_executable(fuzz-qbox ${qbox_fuzz_sources})
  target_include_directories(fuzz-qbox PRIVATE ${qbox_fuzz_includes})
  target_compile_options(fuzz-qbox PRIVATE ${qbox_fuzz_flags} -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    # libstdc++ 12 offers std::expected only when the compiler announces C++20 concepts.
    target_compile_options(fuzz-qbox PRIVATE -U__cpp_concepts -D__cpp_concepts=202002L
                                             -Wno-builtin-macro-redefined)
  endif()
  target_link_options(fuzz-qbox PRIVATE ${qbox_fuzz_flags})
  target_link_libraries(fuzz-qbox PRIVATE ZLIB::ZLIB)
else()
  find_library(QQ_LIBFUZZER clang_rt.fuzzer-x86_64
    PATHS /usr/lib/llvm-16/lib/clang/16/lib/linux /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux
    REQUIRED)
  set(qbox_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_executable(fuzz-qbox ${qbox_fuzz_sources})
  target_include_directories(fuzz-qbox PRIVATE ${qbox_fuzz_includes})
  target_compile_options(fuzz-qbox PRIVATE -fsanitize-coverage=trace-pc,trace-cmp
    ${qbox_fuzz_flags} -fno-omit-frame-pointer)
  add_library(fuzz-qbox-coverage OBJECT ${CMAKE_CURRENT_LIST_DIR}/qbox_coverage.c)
  target_compile_options(fuzz-qbox-coverage PRIVATE -O2 -fno-sanitize=all)
  target_sources(fuzz-qbox PRIVATE $<TARGET_OBJECTS:fuzz-qbox-coverage>)
  # The runtime still defines the trace-pc hook it no longer supports; ours comes first.
  target_link_options(fuzz-qbox PRIVATE ${qbox_fuzz_flags} -Wl,--allow-multiple-definition)
  target_link_libraries(fuzz-qbox PRIVATE ${QQ_LIBFUZZER} ZLIB::ZLIB pthread dl)
endif()

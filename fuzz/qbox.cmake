# fuzz-qbox: libFuzzer over the container reader. It compiles its own instrumented copy of qbox
# (and of tomldoc, which it calls) so that the rest of the fuzz build stays uninstrumented.
#
# With clang (16 or later: clang 14 cannot compile libstdc++ 12's std::expected) the target uses
# -fsanitize=fuzzer. With GCC it uses GCC's trace-pc and trace-cmp instrumentation: the edges
# are counted by qbox_coverage.c, the comparisons go straight to libFuzzer's runtime, and GCC's
# own sanitizers check memory and behaviour.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(QQ_FUZZ_LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
# The sources of the container library and of the libraries it compiles in, taken from their
# targets, with each target's public and private headers.
# The header-only libraries it uses (overloaded) come through linking.
set(qbox_fuzz_sources ${CMAKE_CURRENT_LIST_DIR}/qbox.cpp)
set(qbox_fuzz_includes)
foreach(target qbox tomldoc textkit qbox-testing)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(listed ${target} SOURCES)
  foreach(source ${listed})
    if(NOT IS_ABSOLUTE ${source})
      set(source ${dir}/${source})
    endif()
    list(APPEND qbox_fuzz_sources ${source})
  endforeach()
  list(APPEND qbox_fuzz_includes ${dir}/include ${dir}/src)
endforeach()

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
  target_link_libraries(fuzz-qbox PRIVATE overloaded ZLIB::ZLIB PkgConfig::QQ_FUZZ_LIBDEFLATE)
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
  target_link_libraries(fuzz-qbox PRIVATE ${QQ_LIBFUZZER} overloaded ZLIB::ZLIB
                                        PkgConfig::QQ_FUZZ_LIBDEFLATE pthread dl)
endif()

# fuzz-tomldoc: libFuzzer target for the TOML reader and writer. It builds its own instrumented
# copy of the library so that the rest of the fuzz build stays uninstrumented.
#   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16 \
#         -DQQ_FUZZ=ON -DQQ_BENCH=OFF && cmake --build build/fuzz --target fuzz-tomldoc
#   build/fuzz/fuzz/fuzz-tomldoc -max_len=8192 CORPUS_DIR
# libstdc++ 12 offers std::expected only when the compiler announces C++20 concepts; clang 16
# implements what it needs but still announces the older value, so the value is set by hand.
# clang 14 cannot compile std::expected at all.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(WARNING "fuzz-tomldoc needs clang 16 or later (std::expected); not built")
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  get_target_property(tomldoc_sources tomldoc SOURCES)
  get_target_property(tomldoc_dir tomldoc SOURCE_DIR)
  list(TRANSFORM tomldoc_sources PREPEND ${tomldoc_dir}/)
  get_target_property(tomldoc_textkit_sources textkit SOURCES)
  get_target_property(tomldoc_textkit_dir textkit SOURCE_DIR)
  list(TRANSFORM tomldoc_textkit_sources PREPEND ${tomldoc_textkit_dir}/)
  set(fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  add_executable(fuzz-tomldoc ${CMAKE_CURRENT_LIST_DIR}/tomldoc.cpp ${tomldoc_sources}
                              ${tomldoc_textkit_sources})
  target_include_directories(fuzz-tomldoc PRIVATE ${tomldoc_dir}/include ${tomldoc_dir}/src
                                                  ${tomldoc_textkit_dir}/include)
  target_compile_options(fuzz-tomldoc PRIVATE ${fuzz_flags} -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    target_compile_options(fuzz-tomldoc PRIVATE -U__cpp_concepts -D__cpp_concepts=202002L)
  endif()
  target_link_options(fuzz-tomldoc PRIVATE ${fuzz_flags})
endif()

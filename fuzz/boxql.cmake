# fuzz-boxql: libFuzzer target for the boxql lexer and parser. It compiles its own instrumented
# copy of the library, of tomldoc (its date-times and key spelling) and of textkit (UTF-8 and
# quoted forms), so that the fuzzer sees their coverage and the rest of the fuzz build stays
# uninstrumented.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  get_target_property(boxql_sources boxql SOURCES)
  get_target_property(boxql_dir boxql SOURCE_DIR)
  list(TRANSFORM boxql_sources PREPEND ${boxql_dir}/)
  get_target_property(boxql_tomldoc_dir tomldoc SOURCE_DIR)
  get_target_property(boxql_tomldoc_sources tomldoc SOURCES)
  list(TRANSFORM boxql_tomldoc_sources PREPEND ${boxql_tomldoc_dir}/)
  get_target_property(boxql_textkit_dir textkit SOURCE_DIR)
  get_target_property(boxql_textkit_sources textkit SOURCES)
  list(TRANSFORM boxql_textkit_sources PREPEND ${boxql_textkit_dir}/)
  set(boxql_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  add_executable(fuzz-boxql ${CMAKE_CURRENT_LIST_DIR}/boxql.cpp ${boxql_sources}
                            ${boxql_tomldoc_sources} ${boxql_textkit_sources})
  target_include_directories(fuzz-boxql PRIVATE ${boxql_dir}/include ${boxql_dir}/src
                                                ${boxql_tomldoc_dir}/include
                                                ${boxql_tomldoc_dir}/src
                                                ${boxql_textkit_dir}/include)
  target_compile_options(fuzz-boxql PRIVATE ${boxql_fuzz_flags} -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    # clang 14 cannot compile libstdc++'s std::expected; see the header.
    target_compile_options(fuzz-boxql PRIVATE -include ${CMAKE_CURRENT_LIST_DIR}/boxql.compat.hpp)
  elseif(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    # libstdc++ 12 offers std::expected only when the compiler announces C++20 concepts.
    target_compile_options(fuzz-boxql PRIVATE -U__cpp_concepts -D__cpp_concepts=202002L
                                              -Wno-builtin-macro-redefined)
  endif()
  target_link_options(fuzz-boxql PRIVATE ${boxql_fuzz_flags})
endif()

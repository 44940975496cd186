# fuzz-glossa: libFuzzer target for the translation library, with its own instrumented copy of
# the library's source.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_package(ICU REQUIRED COMPONENTS uc)
  get_target_property(glossa_sources glossa SOURCES)
  get_target_property(glossa_root glossa SOURCE_DIR)
  list(TRANSFORM glossa_sources PREPEND ${glossa_root}/)
  get_target_property(glossa_textkit_sources textkit SOURCES)
  get_target_property(glossa_textkit_dir textkit SOURCE_DIR)
  list(TRANSFORM glossa_textkit_sources PREPEND ${glossa_textkit_dir}/)
  set(fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  add_executable(fuzz-glossa ${CMAKE_CURRENT_LIST_DIR}/glossa.cpp ${glossa_sources}
                             ${glossa_textkit_sources})
  target_include_directories(fuzz-glossa PRIVATE ${glossa_root}/include
                                                 ${glossa_textkit_dir}/include)
  target_compile_options(fuzz-glossa PRIVATE ${fuzz_flags} -fno-omit-frame-pointer)
  target_link_options(fuzz-glossa PRIVATE ${fuzz_flags})
  # The plural rules return std::expected, which libstdc++ 12 hides from these compilers; see
  # boxql.cmake.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    target_compile_options(fuzz-glossa PRIVATE -include ${CMAKE_CURRENT_LIST_DIR}/boxql.compat.hpp)
  elseif(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    target_compile_options(fuzz-glossa PRIVATE -U__cpp_concepts -D__cpp_concepts=202002L
                                               -Wno-builtin-macro-redefined)
  endif()
  target_link_libraries(fuzz-glossa PRIVATE ICU::uc)
endif()

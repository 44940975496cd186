# fuzz-glossa: libFuzzer target for the translation library, with its own instrumented copy of
# the library's source.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_package(ICU REQUIRED COMPONENTS uc)
  set(glossa_root ${CMAKE_CURRENT_LIST_DIR}/../glossa)
  set(fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  add_executable(fuzz-glossa ${CMAKE_CURRENT_LIST_DIR}/glossa.cpp ${glossa_root}/src/lib.cpp)
  target_include_directories(fuzz-glossa PRIVATE ${glossa_root}/include)
  target_compile_options(fuzz-glossa PRIVATE ${fuzz_flags} -fno-omit-frame-pointer)
  target_link_options(fuzz-glossa PRIVATE ${fuzz_flags})
  target_link_libraries(fuzz-glossa PRIVATE ICU::uc)
endif()

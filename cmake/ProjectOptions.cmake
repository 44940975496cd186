# Shared compiler settings and small helpers for the project's targets.

add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(QQ_WERROR)
  add_compile_options(-Werror)
endif()

# Shadowed names, narrowing conversions, C casts and, from GCC, an if-else chain that tests one
# condition twice and `&&`/`||` whose operands make it always true or always false.
add_compile_options(-Wshadow -Wconversion $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wduplicated-cond -Wlogical-op)
else()
  # Clang's -Wconversion also takes in -Wsign-conversion, which GCC's leaves out for C++: both
  # compilers are asked for the same.
  add_compile_options(-Wno-sign-conversion)
endif()
# QQ_STRICT_WARNINGS adds null dereferences on a path the optimiser can see. Off by default: GCC 12
# reports them inside libstdc++'s own std::get, istreambuf_iterator and hash tables once they are
# inlined into the project's code, where no pointer of ours is null.
if(QQ_STRICT_WARNINGS)
  add_compile_options(-Wnull-dereference)
endif()

# GCC 12 at -O3 reports overlapping memcpy inside libstdc++'s own std::string operator+
# (a known false positive of that compiler), which -Werror would turn into a failed build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

if(QQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(QQ_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# qq_library(NAME SOURCES... [DEPS ...]) : one library per folder with include/<name>/.
function(qq_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

# qq_test(NAME SOURCES... DEPS ... [LABELS ...]) : a GoogleTest binary registered with CTest.
function(qq_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  # A test that calls GTEST_SKIP (a fixture it needs is not there) is reported as skipped, not
  # as passed.
  gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABELS}"
                       SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" DISCOVERY_TIMEOUT 60)
endfunction()

# qq_window_test(NAME COMMAND ... [TIMEOUT s] [SKIP_RETURN_CODE c]) : a real-window test (label
# window), registered only with QQ_WINDOW_TESTS. The script finds the shared Xvfb + openbox
# session (testing/xvfb_session.sh) in QQ_XVFB_SESSION and sources it.
function(qq_window_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;SKIP_RETURN_CODE" "COMMAND" ${ARGN})
  if(NOT QQ_WINDOW_TESTS)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS window TIMEOUT ${ARG_TIMEOUT}
                       ENVIRONMENT "QQ_XVFB_SESSION=${PROJECT_SOURCE_DIR}/testing/xvfb_session.sh")
  if(ARG_SKIP_RETURN_CODE)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${ARG_SKIP_RETURN_CODE})
  endif()
endfunction()

# toml-decode: the TOML compliance suite's decoder interface over tomldoc, and the test that runs
# the suite's TOML 1.0.0 cases in place through it.
add_executable(toml-decode ${CMAKE_CURRENT_LIST_DIR}/toml-decode.cpp)
target_link_libraries(toml-decode PRIVATE tomldoc textkit)
target_compile_definitions(toml-decode PRIVATE QQ_VERSION="${PROJECT_VERSION}")

if(NOT DEFINED QQ_TOML_TEST_DIR)
  set(QQ_TOML_TEST_DIR ${CMAKE_SOURCE_DIR}/../shared/toml-test)
endif()
qq_test(toml-decode-tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/toml-decode_test.cpp DEPS tomldoc)
add_dependencies(toml-decode-tests toml-decode)
target_compile_definitions(toml-decode-tests PRIVATE
  TOML_DECODE="$<TARGET_FILE:toml-decode>" TOML_TEST_DIR="${QQ_TOML_TEST_DIR}")

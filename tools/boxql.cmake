# boxql: the query engine on the command line (the library target is already called boxql).
add_executable(boxql-cli ${CMAKE_CURRENT_LIST_DIR}/boxql.cpp ${CMAKE_CURRENT_LIST_DIR}/boxql_held.cpp
  ${CMAKE_CURRENT_LIST_DIR}/boxql_options.cpp ${CMAKE_CURRENT_LIST_DIR}/boxql_watch.cpp)
set_target_properties(boxql-cli PROPERTIES OUTPUT_NAME boxql)
target_link_libraries(boxql-cli PRIVATE query row_format textkit)
target_compile_definitions(boxql-cli PRIVATE QQ_VERSION="${PROJECT_VERSION}")
include(GNUInstallDirs)
install(TARGETS boxql-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

qq_test(boxql-cli-tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/boxql_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/boxql_held_test.cpp ${CMAKE_CURRENT_LIST_DIR}/boxql_held.cpp
  DEPS query-testing boxql)
add_dependencies(boxql-cli-tests boxql-cli)
target_compile_definitions(boxql-cli-tests PRIVATE
  BOXQL_BINARY="$<TARGET_FILE:boxql-cli>" QQ_VERSION="${PROJECT_VERSION}" EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")

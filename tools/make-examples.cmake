# Writes the examples/ folder (committed; rerun after changing the generator):
#   cmake --build BUILD --target make-examples && BUILD/tools/make-examples examples
add_executable(make-examples ${CMAKE_CURRENT_LIST_DIR}/make-examples.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/name_argument.cpp)
target_link_libraries(make-examples PRIVATE qbox-testing)
target_compile_definitions(make-examples PRIVATE QQ_VERSION="${PROJECT_VERSION}")

# The memory benchmark's generator; bench/memory.sh builds its folders with it and measures
# boxql's peak against the engine's bounds. Not part of the test suite.
add_executable(memory-gen ${CMAKE_CURRENT_LIST_DIR}/memory_gen.cpp)
target_link_libraries(memory-gen PRIVATE qbox-testing)

# The engine benchmark's helpers; bench/engine.sh runs them side by side with boxql and a Python
# peer. Not part of the test suite.
add_executable(engine-gen ${CMAKE_CURRENT_LIST_DIR}/engine_gen.cpp)
target_link_libraries(engine-gen PRIVATE qbox-testing)
add_executable(engine-floor ${CMAKE_CURRENT_LIST_DIR}/engine_floor.cpp)

# The latency file system of bench/engine.sh's slow-storage case: a FUSE passthrough that delays
# every operation. Without libfuse3 the target is left out and the benchmark skips that case.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUSE3 IMPORTED_TARGET fuse3)
if(FUSE3_FOUND)
  add_executable(latency-fs ${CMAKE_CURRENT_LIST_DIR}/latency_fs.cpp)
  target_link_libraries(latency-fs PRIVATE PkgConfig::FUSE3)
else()
  message(STATUS "libfuse3 not found: bench/engine.sh leaves out its latency file system case")
endif()

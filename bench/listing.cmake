# The listing's own time over one folder (bench/engine.sh runs it when LISTING is set).
add_executable(listing-time ${CMAKE_CURRENT_LIST_DIR}/listing.cpp)
target_link_libraries(listing-time PRIVATE query)

# Container reading against the floor and libzip (libzip is linked here only, as the reference),
# and the decoder read_tabulet uses (libdeflate) against zlib's.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QQ_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(QQ_LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
add_executable(bench-qbox ${CMAKE_CURRENT_LIST_DIR}/qbox.cpp)
target_link_libraries(bench-qbox PRIVATE qbox qbox-testing PkgConfig::QQ_LIBZIP PkgConfig::QQ_LIBDEFLATE)

# tabulet-edit: the tree with every editing control open over a TOML file, in a window, with
# saving. Its frame is tested headless; the real window under Xvfb (label window).
add_executable(tabulet-edit ${CMAKE_CURRENT_LIST_DIR}/tabulet-edit.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/name_argument.cpp)
target_link_libraries(tabulet-edit PRIVATE tabulet gui file_save)
target_compile_definitions(tabulet-edit PRIVATE QQ_VERSION="${PROJECT_VERSION}")

qq_test(tabulet-edit-tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tabulet-edit_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/name_argument.cpp
        DEPS tabulet gui-testing scratch file_save)
target_compile_definitions(tabulet-edit-tests PRIVATE TABULET_EDIT_NO_MAIN QQ_VERSION="${PROJECT_VERSION}")
qq_test(tabulet-edit-german-tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tabulet-edit_german_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/name_argument.cpp
        DEPS tabulet gui-testing scratch file_save)
target_compile_definitions(tabulet-edit-german-tests PRIVATE TABULET_EDIT_NO_MAIN
                           QQ_VERSION="${PROJECT_VERSION}")

qq_window_test(window.tabulet_edit_open_edit_save
               COMMAND ${CMAKE_CURRENT_LIST_DIR}/tabulet-edit_test.sh $<TARGET_FILE:tabulet-edit>
               TIMEOUT 180)

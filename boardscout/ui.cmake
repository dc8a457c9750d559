# The board list, the configuration menu and the program itself, over the protocol core.
add_library(boardscout_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/board_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program.cpp)
target_include_directories(boardscout_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(boardscout_ui PUBLIC boardscout_core)

add_executable(boardscout ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(boardscout PRIVATE boardscout_ui)

if(BUILD_TESTING)
  set(ui_tests ${CMAKE_CURRENT_LIST_DIR}/tests/ui)
  kit_add_gtest(boardscout_ui_unit_tests
    SOURCES ${ui_tests}/pure_pieces_test.cpp
    LIBS boardscout_ui boardscout_testkit
    LABELS boardscout)

  # The built program against the board simulator, each case in a private network namespace.
  if(COMMAND boardscout_add_network_gtest)
    boardscout_add_network_gtest(boardscout_e2e_tests
      SOURCES ${ui_tests}/boardscout_e2e_test.cpp
      LIBS boardscout_core
      TIMEOUT 90)
    target_compile_definitions(boardscout_e2e_tests PRIVATE BOARDSCOUT_BIN="$<TARGET_FILE:boardscout>")
    add_dependencies(boardscout_e2e_tests boardscout)
  endif()
endif()

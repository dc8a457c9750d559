# The protocol core of boardscout, the board simulator and the network test support.

add_library(boardscout_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/md5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datagram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/discovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/queries.cpp)
target_include_directories(boardscout_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  target_link_libraries(boardscout_core PUBLIC ws2_32)
endif()

if(NOT WIN32)
  # The board simulator: a stand-in for the boards' configuration service in tests and demos.
  add_executable(boardsim
    ${CMAKE_CURRENT_LIST_DIR}/simulator/boardsim.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simulator/loopback_only.cpp)
  target_link_libraries(boardsim PRIVATE boardscout_core)
endif()

if(BUILD_TESTING AND NOT WIN32)
  # Test harness shared by boardscout's tests: simulator control, program runs, output capture.
  add_library(boardscout_testkit STATIC
    ${CMAKE_CURRENT_LIST_DIR}/tests/harness/harness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simulator/loopback_only.cpp)
  target_include_directories(boardscout_testkit PUBLIC
    ${CMAKE_CURRENT_LIST_DIR}/tests/harness ${CMAKE_CURRENT_LIST_DIR}/simulator)
  target_compile_definitions(boardscout_testkit PRIVATE BOARDSIM_BIN="$<TARGET_FILE:boardsim>")
  add_dependencies(boardscout_testkit boardsim)

  set(BOARDSCOUT_NETNS_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/tests/harness/netns-gtest)

  # boardscout_add_network_gtest(<name> SOURCES <files...> [LIBS <libs...>] [TIMEOUT <s>])
  # A GoogleTest executable in <build dir>/tests, linked with boardscout_testkit, whose cases
  # CTest runs one by one, each in a fresh private network namespace of its own (through
  # scripts/netns-run), labelled `network`. Where no such namespace can be made the wrapper exits
  # with 77 and CTest reports the case as skipped; it is never run outside one. Listing the cases
  # needs no namespace.
  function(boardscout_add_network_gtest name)
    cmake_parse_arguments(arg "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS} boardscout_testkit GTest::gtest
                                          GTest::gtest_main)
    set_target_properties(${name} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
      CROSSCOMPILING_EMULATOR ${BOARDSCOUT_NETNS_LAUNCHER})
    if(NOT arg_TIMEOUT)
      set(arg_TIMEOUT 60)
    endif()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 30
      NO_PRETTY_VALUES
      PROPERTIES TIMEOUT ${arg_TIMEOUT} LABELS network SKIP_RETURN_CODE 77)
  endfunction()

  set(core_tests ${CMAKE_CURRENT_LIST_DIR}/tests/core)
  kit_add_gtest(boardscout_core_unit_tests
    SOURCES ${core_tests}/md5_test.cpp ${core_tests}/datagram_test.cpp
    LIBS boardscout_core boardscout_testkit
    LABELS boardscout)
  boardscout_add_network_gtest(boardscout_core_network_tests
    SOURCES ${core_tests}/network_test.cpp
    LIBS boardscout_core
    TIMEOUT 30)
  add_test(NAME boardscout_netns_run
    COMMAND ${core_tests}/netns_run_test.sh ${PROJECT_SOURCE_DIR}/scripts/netns-run)
  set_tests_properties(boardscout_netns_run PROPERTIES
    LABELS network SKIP_RETURN_CODE 77 TIMEOUT 30)
endif()

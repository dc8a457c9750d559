# Test helpers shared by the programs' test folders.
if(BUILD_TESTING)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    # No GoogleTest for the target system is installed: build it from the distribution's source
    # package, statically and only for the test programs that link it.
    set(KIT_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source for cross builds")
    if(NOT EXISTS ${KIT_GTEST_SOURCE_DIR}/CMakeLists.txt)
      message(FATAL_ERROR "No GoogleTest source in ${KIT_GTEST_SOURCE_DIR} "
                          "(scripts/ensure-deps.sh windows installs it)")
    endif()
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${KIT_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # Its warnings are not ours to turn into errors.
    set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "")
    foreach(library gtest gtest_main)
      if(NOT TARGET GTest::${library})
        add_library(GTest::${library} ALIAS ${library})
      endif()
    endforeach()
  else()
    find_package(GTest)
    if(NOT GTest_FOUND)
      # A build for use needs no test tools: the programs build, the tests are left out.
      message(WARNING "GoogleTest was not found: building the programs only, the tests are off. "
                      "To build and run the tests, install it (scripts/ensure-deps.sh does) and "
                      "configure again.")
      set(BUILD_TESTING OFF)
    endif()
  endif()
endif()
if(BUILD_TESTING)
  include(GoogleTest)
endif()

# Listing a test program's cases under Wine may first have to make the Wine prefix.
if(CMAKE_CROSSCOMPILING)
  set(KIT_DISCOVERY_TIMEOUT 300)
else()
  set(KIT_DISCOVERY_TIMEOUT 30)
endif()

# kit_add_gtest(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>] [TIMEOUT <s>]
#               [NETWORK])
# Builds a GoogleTest executable into <build dir>/tests and registers each of its cases with CTest.
# NETWORK: CTest runs every case in a fresh private network namespace of its own (through
# testsupport/netns-gtest and scripts/netns-run), labelled `network`. Where no such namespace can
# be made the case exits with 77 and CTest reports it as skipped; it never runs outside one.
# Listing the cases needs no namespace.
function(kit_add_gtest name)
  cmake_parse_arguments(arg "NETWORK" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 60)
  endif()
  set(properties TIMEOUT ${arg_TIMEOUT})
  if(arg_NETWORK)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/testsupport/netns-gtest)
    list(APPEND arg_LABELS network)
    list(APPEND properties SKIP_RETURN_CODE 77)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT ${KIT_DISCOVERY_TIMEOUT}
    NO_PRETTY_VALUES
    PROPERTIES ${properties} LABELS "${arg_LABELS}")
endfunction()

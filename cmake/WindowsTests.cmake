# The Windows programs end to end under Wine (cross builds only), beside the unit tests that CTest
# already runs through Wine. The comparisons use the Linux programs of KIT_HOST_BIN_DIR, and
# boardscout.exe meets the Linux board simulator there, inside a private network namespace.
if(NOT (WIN32 AND CMAKE_CROSSCOMPILING AND BUILD_TESTING))
  return()
endif()

set(KIT_HOST_BIN_DIR ${PROJECT_SOURCE_DIR}/build/release/bin CACHE PATH
    "Linux build of the kit (drvlens, carvimg, wireload, boardscout, boardsim) for the Windows tests")
set(kit_windows_tests ${PROJECT_SOURCE_DIR}/tests/windows)
set(kit_wine_run ${PROJECT_SOURCE_DIR}/scripts/wine-run)
set(kit_win_bin ${CMAKE_BINARY_DIR}/bin)
set(kit_e2e_dir ${CMAKE_BINARY_DIR}/e2e)
set(kit_wine_env WINE_RUN=${kit_wine_run} WINE_PREFIX=${CMAKE_BINARY_DIR}/wine/tests
                 KIT_HOST_BIN_DIR=${KIT_HOST_BIN_DIR} WINEDEBUG=-all)

add_test(NAME windows_imported_dlls
  COMMAND ${kit_windows_tests}/imports_test.sh ${CMAKE_OBJDUMP}
          $<TARGET_FILE:drvlens> $<TARGET_FILE:carvimg> $<TARGET_FILE:wireload>
          $<TARGET_FILE:boardscout>)
set_tests_properties(windows_imported_dlls PROPERTIES LABELS "windows" TIMEOUT 30)

add_test(NAME windows_drvlens_end_to_end
  COMMAND ${kit_windows_tests}/drvlens_e2e.sh ${kit_win_bin} ${KIT_HOST_BIN_DIR}
          ${PROJECT_SOURCE_DIR} ${kit_e2e_dir}/drvlens)
set_tests_properties(windows_drvlens_end_to_end PROPERTIES LABELS "windows;drvlens" TIMEOUT 120)

add_test(NAME windows_carvimg_end_to_end
  COMMAND ${kit_windows_tests}/carvimg_e2e.sh ${kit_win_bin} ${PROJECT_SOURCE_DIR}
          ${kit_e2e_dir}/carvimg)
set_tests_properties(windows_carvimg_end_to_end PROPERTIES LABELS "windows;carvimg" TIMEOUT 120)

add_test(NAME windows_wireload_end_to_end
  COMMAND ${kit_windows_tests}/wireload_e2e.sh ${kit_win_bin} ${KIT_HOST_BIN_DIR}
          ${kit_e2e_dir}/wireload $<TARGET_FILE:wireload_test_sleeper> ${PROJECT_SOURCE_DIR})
set_tests_properties(windows_wireload_end_to_end PROPERTIES LABELS "windows;wireload" TIMEOUT 240)

# Each program with its standard output lost (full device, closed pipe, closed stdout): status 74.
add_test(NAME windows_output_lost
  COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/output_lost_test.py ${kit_win_bin}
          ${PROJECT_SOURCE_DIR} ${kit_e2e_dir}/output-lost
          --wine ${kit_wine_run} ${CMAKE_BINARY_DIR}/wine/tests)
set_tests_properties(windows_output_lost PROPERTIES
  LABELS "windows;drvlens;carvimg;wireload" TIMEOUT 300)
# boardscout.exe against the Linux board simulator, with the prefix for private namespaces.
add_test(NAME windows_output_lost_boardscout
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run python3 ${PROJECT_SOURCE_DIR}/tests/output_lost_test.py
          ${kit_win_bin} ${PROJECT_SOURCE_DIR} ${kit_e2e_dir}/output-lost-boardscout
          --boardscout ${KIT_HOST_BIN_DIR}/boardsim --wine ${kit_wine_run} ${CMAKE_BINARY_DIR}/wine/netns)
set_tests_properties(windows_output_lost_boardscout PROPERTIES
  LABELS "windows;boardscout;network" SKIP_RETURN_CODE 77 TIMEOUT 600)

# The guard in front of Wine for boardscout.exe.
add_test(NAME windows_wine_namespace_guard
  COMMAND ${kit_windows_tests}/wine_guard_test.sh ${kit_wine_run}
          ${PROJECT_SOURCE_DIR}/scripts/netns-run ${kit_e2e_dir}/guard)
set_tests_properties(windows_wine_namespace_guard PROPERTIES LABELS "windows;boardscout" TIMEOUT 60)

# Its own Wine prefix, used only inside private network namespaces.
add_test(NAME windows_boardscout_end_to_end
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run ${kit_windows_tests}/boardscout_e2e.sh
          ${kit_win_bin} ${KIT_HOST_BIN_DIR} ${CMAKE_BINARY_DIR}/wine/netns
          ${kit_e2e_dir}/boardscout)
set_tests_properties(windows_boardscout_end_to_end PROPERTIES
  LABELS "windows;boardscout;network" SKIP_RETURN_CODE 77 TIMEOUT 400)

# -check, the conflict mark, the guard, the CSV quote rule and Ctrl-C in -apply under Wine.
add_test(NAME windows_boardscout_trust_end_to_end
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run ${kit_windows_tests}/boardscout_trust_e2e.sh
          ${kit_win_bin} ${KIT_HOST_BIN_DIR} ${CMAKE_BINARY_DIR}/wine/netns
          ${kit_e2e_dir}/boardscout-trust ${PROJECT_SOURCE_DIR})
set_tests_properties(windows_boardscout_trust_end_to_end PROPERTIES
  LABELS "windows;boardscout;network" SKIP_RETURN_CODE 77 TIMEOUT 600)

# -watch under Wine: Ctrl-C ends it whole, its events and -prom file read back with the real tools.
add_test(NAME windows_watch_end_to_end
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run ${kit_windows_tests}/watch_e2e.sh
          ${kit_win_bin} ${KIT_HOST_BIN_DIR} ${CMAKE_BINARY_DIR}/wine/netns
          ${kit_e2e_dir}/watch ${PROJECT_SOURCE_DIR}/schemas/boardscout-watch-event.schema.json)
set_tests_properties(windows_watch_end_to_end PROPERTIES
  LABELS "windows;boardscout;network" SKIP_RETURN_CODE 77 TIMEOUT 400)

# The zip as a user unpacks it: its samples, and the README's examples run from its folder.
add_test(NAME windows_zip_examples
  COMMAND ${kit_windows_tests}/zip_test.sh ${CMAKE_BINARY_DIR} ${KIT_HOST_BIN_DIR} ${kit_e2e_dir}/zip)
set_tests_properties(windows_zip_examples PROPERTIES LABELS "windows;packaging" TIMEOUT 180)

set_tests_properties(windows_drvlens_end_to_end windows_carvimg_end_to_end
  windows_wireload_end_to_end windows_boardscout_end_to_end windows_boardscout_trust_end_to_end
  windows_watch_end_to_end windows_zip_examples PROPERTIES
  ENVIRONMENT "${kit_wine_env}")

# The Windows install layout (read by cmake/Packaging.cmake in the windows build), which cpack
# packs as zorvel-kit-<version>-win64.zip: one folder with the four .exe, the README, the manual
# pages as plain text in man\, the sample files in samples\ and the JSON Schemas in schemas\, so
# that the programs and the README's examples run from that folder in cmd or PowerShell.

install(TARGETS ${KIT_PROGRAMS} RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/drvlens-example-map.png DESTINATION docs)
# The same tree as on Linux (samples\memory\board-memory.img), without the shell script that
# made the memory image.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/ DESTINATION samples PATTERN "*.sh" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/schemas/ DESTINATION schemas
        FILES_MATCHING PATTERN "*.schema.json")

# Manual pages as text, rendered at build time. Line ends CR LF, as Windows editors expect.
find_program(KIT_MANDOC mandoc)
find_program(KIT_GROFF groff)
find_program(KIT_PERL perl REQUIRED)
if(KIT_MANDOC)
  set(kit_render ${KIT_MANDOC})
elseif(KIT_GROFF)
  set(kit_render ${KIT_GROFF})
else()
  message(FATAL_ERROR "Rendering the manual pages for the Windows zip needs mandoc or groff")
endif()
set(kit_man_texts)
foreach(program ${KIT_PROGRAMS})
  set(page ${PROJECT_SOURCE_DIR}/man/${program}.1)
  set(text ${CMAKE_BINARY_DIR}/man-text/${program}.txt)
  add_custom_command(OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man-text
    COMMAND ${CMAKE_COMMAND} -DRENDER=${kit_render} -DPERL=${KIT_PERL} -DIN=${page} -DOUT=${text}
            -P ${PROJECT_SOURCE_DIR}/cmake/RenderManText.cmake
    DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/RenderManText.cmake
    COMMENT "Rendering manual page ${program} as text")
  list(APPEND kit_man_texts ${text})
endforeach()
add_custom_target(kit_man_text ALL DEPENDS ${kit_man_texts})
install(FILES ${kit_man_texts} DESTINATION man)

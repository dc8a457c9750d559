# The Windows zip (cpack in the windows build): zorvel-kit-<version>-win64.zip holding one folder
# with the four .exe, the README and the manual pages as plain text, all side by side, so that
# the programs run from that folder in cmd or PowerShell. Only the component "windows" goes into
# the zip: install rules of the Linux layout, if any, stay out of it.
if(NOT WIN32)
  return()
endif()

install(TARGETS drvlens carvimg wireload boardscout RUNTIME DESTINATION . COMPONENT windows)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT windows)

# Manual pages as text, rendered at build time when the man/ folder is there. Line ends CR LF,
# as Windows editors expect.
file(GLOB kit_man_pages ${PROJECT_SOURCE_DIR}/man/*.1)
if(kit_man_pages)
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
  foreach(page ${kit_man_pages})
    get_filename_component(name ${page} NAME_WE)
    set(text ${CMAKE_BINARY_DIR}/man-text/${name}.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man-text
      COMMAND ${CMAKE_COMMAND} -DRENDER=${kit_render} -DPERL=${KIT_PERL} -DIN=${page} -DOUT=${text}
              -P ${PROJECT_SOURCE_DIR}/cmake/RenderManText.cmake
      DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/RenderManText.cmake
      COMMENT "Rendering manual page ${name} as text")
    list(APPEND kit_man_texts ${text})
  endforeach()
  add_custom_target(kit_man_text ALL DEPENDS ${kit_man_texts})
  install(FILES ${kit_man_texts} DESTINATION man COMPONENT windows)
endif()

set(CPACK_PACKAGE_NAME zorvel-kit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME zorvel-kit-${PROJECT_VERSION}-win64)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL windows)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
# The kit's packaging file, where there is one, includes CPack after these settings.
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/cmake/Packaging.cmake)
  include(CPack)
endif()

# Install layout and packages: the four programs, their manual pages, the README, the samples and
# the JSON Schemas.
# Linux: a tree below the install prefix, packed as a .deb and a .tar.gz. Windows (cross build):
# one folder for a zip (cmake/WindowsPackage.cmake). The board simulator and scripts/netns-run are
# for trying and testing the kit from its build tree and are not installed.

set(KIT_PACKAGE_NAME zorvel-kit)
set(KIT_PROGRAMS drvlens carvimg wireload boardscout)

if(WIN32)
  include(cmake/WindowsPackage.cmake)
else()
  # GNUInstallDirs would name the documentation folder after the CMake project (zorvel_kit).
  set(CMAKE_INSTALL_DOCDIR "share/doc/${KIT_PACKAGE_NAME}" CACHE PATH "Documentation root (DATAROOTDIR/doc/zorvel-kit)")
  include(GNUInstallDirs)

  # Folders a package creates must be 0755 whatever the builder's umask.
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

  set(KIT_MANPAGES)
  foreach(program ${KIT_PROGRAMS})
    list(APPEND KIT_MANPAGES ${PROJECT_SOURCE_DIR}/man/${program}.1)
  endforeach()

  install(TARGETS ${KIT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Debian wants manual pages and changelogs compressed with gzip -9n (no name, no time stamp, so
  # that the same sources give the same package).
  find_program(KIT_GZIP gzip)
  if(KIT_GZIP)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
    set(kit_gzipped)
    foreach(page ${KIT_MANPAGES})
      get_filename_component(page_name ${page} NAME)
      set(out ${CMAKE_BINARY_DIR}/man/${page_name}.gz)
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DGZIP=${KIT_GZIP} -DIN=${page} -DOUT=${out}
                -P ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake
        DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake
        COMMENT "Compressing manual page ${page_name}")
      list(APPEND kit_gzipped ${out})
    endforeach()
    configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in
                   ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
    set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
    add_custom_command(OUTPUT ${changelog_gz}
      COMMAND ${CMAKE_COMMAND} -DGZIP=${KIT_GZIP} -DIN=${CMAKE_BINARY_DIR}/packaging/changelog.Debian
              -DOUT=${changelog_gz} -P ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake
      DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake
      COMMENT "Compressing the package changelog")
    add_custom_target(kit_docs ALL DEPENDS ${kit_gzipped} ${changelog_gz})
    install(FILES ${kit_gzipped} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    install(FILES ${KIT_MANPAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()

  install(FILES README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The README's picture, beside it as the README links it.
  install(FILES docs/drvlens-example-map.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
  # Bash completion, where bash-completion loads it by the program's name.
  install(FILES completion/drvlens completion/carvimg completion/wireload completion/boardscout
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          COMPONENT bash_completion)
  install(DIRECTORY samples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/samples
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # The JSON Schemas of the documents the programs print, for their consumers to validate against.
  install(DIRECTORY schemas/ DESTINATION ${CMAKE_INSTALL_DATADIR}/${KIT_PACKAGE_NAME}/schemas
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
          FILES_MATCHING PATTERN "*.schema.json")
endif()

# --- CPack: cpack in a build folder gives a .deb and a .tar.gz (Linux) or a zip (Windows) ---
set(CPACK_PACKAGE_NAME ${KIT_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Zorvel kit developers")
set(CPACK_PACKAGE_CONTACT "Zorvel kit maintainers <kit@zorvel.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console tools for Zorvel boards running Halvex")
# Debian shows the description as is: lines under 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Four console programs for Zorvel boards running Halvex:\n"
  "drvlens inspects a driver image and prints its memory map and a report\n"
  "per driver; carvimg cuts a driver image out of a full memory image of a\n"
  "board; wireload asks for the serial-link settings and starts the external\n"
  "loader that uploads the drivers; boardscout finds boards on the local\n"
  "network by UDP broadcast and reads and changes their network settings.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/;/out/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "${KIT_PACKAGE_NAME}-${PROJECT_VERSION}-win64")
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME "${KIT_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
endif()

include(CPack)

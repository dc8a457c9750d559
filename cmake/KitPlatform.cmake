# kit_platform_sources(<library> POSIX <files...> WINDOWS <files...>)
# Adds the platform twins of the build's system to <library> and records them in its
# KIT_PLATFORM_SOURCES property, so that the fuzz build can leave out the same files.
function(kit_platform_sources library)
  cmake_parse_arguments(arg "" "" "POSIX;WINDOWS" ${ARGN})
  if(WIN32)
    set(files ${arg_WINDOWS})
  else()
    set(files ${arg_POSIX})
  endif()
  list(TRANSFORM files PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  target_sources(${library} PRIVATE ${files})
  set_property(TARGET ${library} PROPERTY KIT_PLATFORM_SOURCES ${files})
endfunction()

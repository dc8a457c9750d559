# cmake -DRENDER=<mandoc or groff> -DCOL=<col> -DIN=<page.1> -DOUT=<page.txt> -P RenderManText.cmake
# A manual page as plain text (overstrikes removed) with CR LF line ends, for the Windows zip.
get_filename_component(render_name ${RENDER} NAME)
if(render_name STREQUAL "groff")
  set(render_command ${RENDER} -man -Tutf8 ${IN})
else()
  set(render_command ${RENDER} -T utf8 ${IN})
endif()
execute_process(COMMAND ${render_command} COMMAND ${COL} -bx
  OUTPUT_VARIABLE text RESULTS_VARIABLE results)
foreach(result ${results})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Rendering ${IN} failed (${results})")
  endif()
endforeach()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")

# cmake -DRENDER=<mandoc or groff> -DPERL=<perl> -DIN=<page.1> -DOUT=<page.txt> -P RenderManText.cmake
# A manual page as plain text with CR LF line ends, for the Windows zip: the terminal renderers'
# bold and underline (overstrikes with backspace, or SGR sequences) are taken out.
get_filename_component(render_name ${RENDER} NAME)
if(render_name STREQUAL "groff")
  set(render_command ${RENDER} -man -Tutf8 ${IN})
else()
  set(render_command ${RENDER} -T utf8 ${IN})
endif()
execute_process(COMMAND ${render_command}
  COMMAND ${PERL} -CS -pe "s/.\\x08//g; s/\\e\\[[0-9;]*m//g; s/\\n/\\r\\n/"
  OUTPUT_FILE ${OUT} RESULTS_VARIABLE results)
foreach(result ${results})
  if(NOT result EQUAL 0)
    file(REMOVE ${OUT})
    message(FATAL_ERROR "Rendering ${IN} failed (${results})")
  endif()
endforeach()

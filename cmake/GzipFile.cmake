# cmake -DGZIP=<gzip> -DIN=<file> -DOUT=<file.gz> -P GzipFile.cmake
# Compresses IN into OUT with gzip -n -9: no file name or time stamp, so the bytes depend only on IN.
execute_process(COMMAND ${GZIP} -n -9 -c ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip failed on ${IN}")
endif()

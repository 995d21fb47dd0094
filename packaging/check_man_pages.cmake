# Formats each manual page with groff, all warnings on; any warning or a placeholder left
# unreplaced fails. Without groff the check says so and ctest counts it as skipped.
#   cmake -DGROFF=/usr/bin/groff "-DPAGES=a.1;b.1" -P check_man_pages.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT GROFF)
  message("skipped: groff is not installed")
  return()
endif()
foreach(page ${PAGES})
  file(STRINGS ${page} left REGEX "@[A-Z_]+@")
  if(left)
    message(FATAL_ERROR "${page}: placeholders left: ${left}")
  endif()
  execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${page}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT "${err}" STREQUAL "")
    message(FATAL_ERROR "${page}: groff says (status ${rc}):\n${err}")
  endif()
endforeach()

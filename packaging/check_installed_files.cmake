# Checks the installs that check_install.cmake left, with the tools made for each file;
# a missing tool is reported as "skipped: TOOL is not installed", which ctest counts as skipped.
#   cmake -DCHECK=desktop|unit|man|metainfo -DHOME_PREFIX=... -DWORK=scratch -DDATADIR=share
#         -DMANDIR=share/man -DUNIT_DIR=share/systemd/user -DAPPSTREAM_ID=...
#         -P check_installed_files.cmake
# Any complaint fails, warnings and hints included.
cmake_minimum_required(VERSION 3.25)

# Runs the tool: it must end with status 0 and say nothing. BY_STATUS: the tool always prints
# its verdict, and its options make any complaint a failure status.
function(run_clean tool)
  cmake_parse_arguments(RUN "BY_STATUS" "" "" ${ARGN})
  find_program(found ${tool} NO_CACHE)
  if(NOT found)
    message("skipped: ${tool} is not installed")
    return()
  endif()
  execute_process(COMMAND ${found} ${RUN_UNPARSED_ARGUMENTS} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL 0 OR (NOT RUN_BY_STATUS AND NOT "${out}${err}" STREQUAL ""))
    message(FATAL_ERROR "${tool} ${RUN_UNPARSED_ARGUMENTS}: status ${rc}:\n${out}${err}")
  endif()
endfunction()

if(CHECK STREQUAL "desktop")
  run_clean(desktop-file-validate "${HOME_PREFIX}/${DATADIR}/applications/corvane.desktop")
elseif(CHECK STREQUAL "unit")
  # A user manager needs a runtime folder; this one is private to the check.
  set(runtime "${WORK}/runtime")
  file(MAKE_DIRECTORY "${runtime}")
  file(CHMOD "${runtime}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(ENV{XDG_RUNTIME_DIR} "${runtime}")
  run_clean(systemd-analyze verify --user --man=no "${HOME_PREFIX}/${UNIT_DIR}/corvane.service")
elseif(CHECK STREQUAL "man")
  # The pages as a package installs them, every warning on; and the home install's, whose long
  # scratch paths cannot be broken across lines (-Wbreak).
  foreach(page corvane corvane-sim)
    run_clean(groff -man -Tutf8 -ww -z "${WORK}/stage/usr/local/${MANDIR}/man1/${page}.1")
    run_clean(groff -man -Tutf8 -ww -Wbreak -z "${HOME_PREFIX}/${MANDIR}/man1/${page}.1")
  endforeach()
elseif(CHECK STREQUAL "metainfo")
  # --strict fails on every issue but the pedantic hints (there is no release list).
  run_clean(appstreamcli validate --no-net --strict BY_STATUS
            "${HOME_PREFIX}/${DATADIR}/metainfo/${APPSTREAM_ID}.metainfo.xml")
else()
  message(FATAL_ERROR "CHECK=${CHECK}: desktop, unit, man or metainfo")
endif()

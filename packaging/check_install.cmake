# Installs the build into a scratch prefix and checks what lands there:
#   cmake -DBUILD_DIR=... -DPREFIX=... -DEXPECTED=list.txt -DBINDIR=bin -P check_install.cmake
# Every file of the list must be installed and nothing else; the installed commands must run.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

file(STRINGS ${EXPECTED} expected)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
set(missing ${expected})
list(REMOVE_ITEM missing ${installed})
set(extra ${installed})
list(REMOVE_ITEM extra ${expected})
if(missing OR extra)
  message(FATAL_ERROR "install into ${PREFIX}:\n  missing: ${missing}\n  not expected: ${extra}")
endif()

# The commands run from where they were installed.
foreach(check "corvane;--version;^corvane 1\\.0" "corvane-sim;--help;^usage: corvane-sim")
  list(GET check 0 command)
  list(GET check 1 option)
  list(GET check 2 pattern)
  set(path ${PREFIX}/${BINDIR}/${command})
  if(NOT "${BINDIR}/${command}" IN_LIST expected)
    continue() # not built in this configuration
  endif()
  execute_process(COMMAND ${path} ${option} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 30)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "${path} ${option}: status ${rc}, said:\n${out}${err}")
  endif()
endforeach()

# The unit and the desktop entry name the command by its full path, and the unit takes the
# device from its instance.
file(GLOB unit ${PREFIX}/*/systemd/user/corvane@.service ${PREFIX}/*/*/systemd/user/corvane@.service)
foreach(f ${unit})
  file(STRINGS ${f} exec REGEX "^ExecStart=")
  if(NOT exec MATCHES "^ExecStart=/[^ ]*/corvane --com1 /dev/%i --display none$")
    message(FATAL_ERROR "${f}: unexpected '${exec}'")
  endif()
endforeach()
file(GLOB desktop ${PREFIX}/*/applications/corvane.desktop)
foreach(f ${desktop})
  file(STRINGS ${f} execs REGEX "^Exec=")
  foreach(exec ${execs})
    if(NOT exec MATCHES "^Exec=/[^ ]*/corvane( |$)")
      message(FATAL_ERROR "${f}: unexpected '${exec}'")
    endif()
  endforeach()
endforeach()

file(REMOVE_RECURSE ${PREFIX})

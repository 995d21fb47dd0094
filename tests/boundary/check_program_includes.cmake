# cmake -DCOMPILER=... -DINCLUDES_FILE=... -DSOURCE_DIR=... -DWORK_DIR=... -P this file
#
# Fails when a program target may see more than the platform's public headers and the
# program's own folders, or when a header it must not reach can be included with its flags.
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${INCLUDES_FILE} includes)
set(allowed ${SOURCE_DIR}/platform/include ${SOURCE_DIR}/core ${SOURCE_DIR}/link
            ${SOURCE_DIR}/settings ${SOURCE_DIR}/ui ${SOURCE_DIR}/resources)
set(flags)
foreach(dir IN LISTS includes)
  if(NOT dir IN_LIST allowed)
    message(FATAL_ERROR "the program may include from ${dir}: only platform/include and the "
                        "program's own folders are allowed")
  endif()
  list(APPEND flags -I${dir})
endforeach()
if(NOT "${SOURCE_DIR}/platform/include" IN_LIST includes)
  message(FATAL_ERROR "the program does not see platform/include")
endif()

file(MAKE_DIRECTORY ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/compile_probe.cmake)

# The platform's API compiles.
compile_probe(api "#include <windows.h>\n#include <commctrl.h>\n#include <aygshell.h>")
if(NOT ok)
  message(FATAL_ERROR "the program's headers do not compile:\n${output}")
endif()

# The platform's own extension beside the API stands on windows.h alone: it compiles by
# itself, as the program's folders see it.
compile_probe(extension "#include <corvane_gamepad.h>\nvoid report() { ReportGamepad(0, 0, 0); }")
if(NOT ok)
  message(FATAL_ERROR "corvane_gamepad.h does not compile on its own:\n${output}")
endif()

# Each of these is out of reach: the compile fails because the header is not found.
set(out_of_reach
    "\"kernel/backends.h\""                   # platform internals
    "\"kernel/clock.h\""
    "\"comm/serial_backend.h\""
    "\"input/key_sink.h\""
    "\"input/gamepad_backend.h\""
    "\"registry/registry_backend.h\""
    "\"user/window_manager.h\""
    "\"gdi/surface.h\""
    "\"backends/serial/tty_backend.h\""       # the Linux mechanisms
    "\"backends/keys/key_table.h\""
    "\"backends/gamepad/uinput_gamepad.h\""
    "\"backends/display/sdl_display.h\""
    "\"backends/window_directory/window_directory.h\""
    "\"support/automation.h\""                # the test support
    "\"pad.h\""                               # the simulated pad
    "<SDL.h>"                                 # the backends' libraries
    "<ft2build.h>"
    "<glib.h>"
    "<libevdev/libevdev.h>")
set(index 0)
foreach(header IN LISTS out_of_reach)
  math(EXPR index "${index} + 1")
  compile_probe(internal_${index} "#include <windows.h>\n#include ${header}")
  if(ok)
    message(FATAL_ERROR "the program can include ${header}")
  endif()
  if(NOT output MATCHES "No such file or directory")
    message(FATAL_ERROR "including ${header} failed, but not for want of the header:\n${output}")
  endif()
endforeach()
message(STATUS "the program sees the platform's API and nothing else (${index} headers out of reach)")

# Installs the build twice and checks what lands where, and what the filled-in files say:
#   cmake -DBUILD_DIR=... -DWORK=scratch -DHOME_PREFIX=... -DEXPECTED=list.txt
#         -DBINDIR=bin -DDATADIR=share -DMANDIR=share/man -DUNIT_DIR=share/systemd/user
#         -DMODULES_DIR=lib/modules-load.d -DVERSION=1.2.3 "-DICON_SIZES=64;128"
#         -P check_install.cmake
# "home": into a home prefix (a folder with a space in its name), as a user installs for
# himself; left in place for the validators. "staged": into DESTDIR with the prefix /usr/local,
# as a package is built: the files land below DESTDIR and name /usr/local.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(STRINGS ${EXPECTED} expected)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${case}: ${text}")
endfunction()

# The line of `file` that starts with `key`=, all of them when there are several.
function(lines_of out file key)
  file(STRINGS "${file}" found REGEX "^${key}=")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

foreach(case home staged)
  if(case STREQUAL "home")
    set(prefix "${HOME_PREFIX}")
    set(destdir "")
    set(other_prefix "/usr/local")
    set(quote "\"") # the prefix holds a space: the command's path is quoted
  else()
    set(prefix "/usr/local")
    set(destdir "${WORK}/stage")
    set(other_prefix "${WORK}")
    set(quote "")
  endif()
  set(root "${destdir}${prefix}")
  file(GLOB_RECURSE before LIST_DIRECTORIES false "${WORK}/*")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${destdir}
                          ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    fail("cmake --install failed (${rc}):\n${out}${err}")
  endif()

  # Every file of the list is installed, and nothing else.
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  set(missing ${expected})
  list(REMOVE_ITEM missing ${installed})
  set(extra ${installed})
  list(REMOVE_ITEM extra ${expected})
  if(missing OR extra)
    fail("install into ${root}:\n  missing: ${missing}\n  not expected: ${extra}")
  endif()
  # The install manifest lists them all (it is what an uninstall removes).
  file(STRINGS "${BUILD_DIR}/install_manifest.txt" manifest)
  list(TRANSFORM manifest REPLACE "^${prefix}/" "") # named without DESTDIR
  list(SORT manifest)
  set(sorted ${expected})
  list(SORT sorted)
  if(NOT manifest STREQUAL sorted)
    fail("install_manifest.txt lists\n  ${manifest}\nnot\n  ${sorted}")
  endif()
  if(destdir)
    file(GLOB_RECURSE outside LIST_DIRECTORIES false "${WORK}/*")
    list(REMOVE_ITEM outside ${before})
    list(FILTER outside EXCLUDE REGEX "^${destdir}/")
    if(outside)
      fail("files outside DESTDIR: ${outside}")
    endif()
  endif()

  # The unit and the desktop entry start the installed command, by its full path.
  set(command "${quote}${prefix}/${BINDIR}/corvane${quote}")
  set(demo "${quote}sim:${prefix}/${DATADIR}/corvane/demo.pad${quote}")
  set(unit "${root}/${UNIT_DIR}/corvane.service")
  lines_of(exec "${unit}" ExecStart)
  if(NOT exec STREQUAL "ExecStart=${command} --com1 auto --display none")
    fail("${unit}: unexpected '${exec}'")
  endif()
  set(desktop "${root}/${DATADIR}/applications/corvane.desktop")
  lines_of(execs "${desktop}" Exec)
  set(want "Exec=${command} --com1 auto --display sdl"
           "Exec=${command} --com1 ${demo} --keys none --display sdl")
  if(NOT execs STREQUAL want)
    fail("${desktop}: Exec lines\n  '${execs}'\nnot\n  '${want}'")
  endif()
  # The manual pages name the installed files, and the project's version.
  file(READ "${root}/${MANDIR}/man1/corvane.1" page)
  foreach(path "${prefix}/${DATADIR}/corvane/demo.pad" "${prefix}/${UNIT_DIR}/corvane.service"
               "${prefix}/${MODULES_DIR}/corvane.conf")
    string(FIND "${page}" "${path}" at)
    if(at LESS 0)
      fail("corvane.1 does not name ${path}")
    endif()
  endforeach()
  foreach(name corvane corvane-sim)
    file(STRINGS "${root}/${MANDIR}/man1/${name}.1" title REGEX "^\\.TH ")
    if(NOT title MATCHES " \"corvane ${VERSION}\" ")
      fail("${name}.1: the title line '${title}' does not carry version ${VERSION}")
    endif()
  endforeach()
  # Each icon is as large as the theme's folder says, with an alpha channel: the PNG header's
  # width and height (4 bytes each, from byte 16), then bit depth 8 and colour type 6 (RGBA).
  foreach(size IN LISTS ICON_SIZES)
    set(icon "${root}/${DATADIR}/icons/hicolor/${size}x${size}/apps/corvane.png")
    file(READ "${icon}" header OFFSET 16 LIMIT 10 HEX)
    math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" hex_size "${hex_size}")
    string(LENGTH "${hex_size}" digits)
    math(EXPR pad "8 - ${digits}")
    string(REPEAT "0" ${pad} zeros)
    string(TOLOWER "${zeros}${hex_size}" side)
    if(NOT header STREQUAL "${side}${side}0806")
      fail("${icon}: its PNG header (${header}) is not ${size} x ${size} RGBA")
    endif()
  endforeach()
  # Nothing filled in names another place.
  foreach(f "${unit}" "${desktop}" "${root}/${MANDIR}/man1/corvane.1"
            "${root}/${MANDIR}/man1/corvane-sim.1")
    file(READ "${f}" text)
    string(FIND "${text}" "${other_prefix}" at)
    if(at GREATER_EQUAL 0 OR text MATCHES "@[A-Z_]+@")
      fail("${f} names ${other_prefix} or keeps a placeholder:\n${text}")
    endif()
  endforeach()
endforeach()

# The commands run from where they were installed.
string(REPLACE "." "\\." version_pattern "${VERSION}")
foreach(check "corvane;--version;^corvane ${version_pattern}\n$" "corvane-sim;--help;^usage: corvane-sim")
  list(GET check 0 command)
  list(GET check 1 option)
  list(GET check 2 pattern)
  set(path "${HOME_PREFIX}/${BINDIR}/${command}")
  if(NOT "${BINDIR}/${command}" IN_LIST expected)
    continue() # not built in this configuration
  endif()
  execute_process(COMMAND ${path} ${option} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 30)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "${path} ${option}: status ${rc}, said:\n${out}${err}")
  endif()
endforeach()

# Fills in the templates of packaging/ (manual pages, user unit, desktop entry) for one install
# prefix. Run by `cmake --install` with the prefix given there, so that every installed file
# names the paths it was really installed to; DESTDIR moves only where the files land.
#
#   corvane_fill_templates(PREFIX OUT_DIR)
# needs CORVANE_TEMPLATE_DIR and the install folders, relative to the prefix or absolute:
# CORVANE_BINDIR, CORVANE_DATADIR, CORVANE_UDEV_RULES_DIR, CORVANE_USER_UNIT_DIR,
# CORVANE_MODULES_LOAD_DIR; and CORVANE_VERSION, the project's version.
cmake_minimum_required(VERSION 3.25)

set(CORVANE_TEMPLATES corvane.1 corvane-sim.1 corvane.service corvane.desktop)

# Words of a command line that need no quoting in a unit or a desktop entry.
set(corvane_plain_word "^[A-Za-z0-9_./:+=-]+$")

# The command of a unit's ExecStart: quoted when it holds anything but the usual characters;
# specifiers (%) stay literal. (systemd expands no variables in the command itself, and refuses
# one with a quote or a backslash in its path.)
function(corvane_unit_command out text)
  string(REPLACE "%" "%%" t "${text}")
  if(NOT t MATCHES "${corvane_plain_word}")
    string(REPLACE "\\" "\\\\" t "${t}")
    string(REPLACE "\"" "\\\"" t "${t}")
    set(t "\"${t}\"")
  endif()
  set(${out} "${t}" PARENT_SCOPE)
endfunction()

# One argument of a desktop entry's Exec: the entry's quoting rule (", `, $ and \ escaped inside
# double quotes), then the escape rule of its string values (\ doubled); % stays literal.
function(corvane_desktop_word out text)
  set(t "${text}")
  if(NOT t MATCHES "${corvane_plain_word}")
    string(REPLACE "\\" "\\\\" t "${t}")
    foreach(c "\"" "`" "$")
      string(REPLACE "${c}" "\\${c}" t "${t}")
    endforeach()
    string(REPLACE "\\" "\\\\" t "${t}")
    set(t "\"${t}\"")
  endif()
  string(REPLACE "%" "%%" t "${t}")
  set(${out} "${t}" PARENT_SCOPE)
endfunction()

function(corvane_fill_templates prefix out_dir)
  if(prefix MATCHES "[\n\r]")
    message(FATAL_ERROR "the install prefix holds a line break: '${prefix}'")
  endif()
  foreach(dir BINDIR DATADIR UDEV_RULES_DIR USER_UNIT_DIR MODULES_LOAD_DIR)
    cmake_path(ABSOLUTE_PATH CORVANE_${dir} BASE_DIRECTORY "${prefix}" NORMALIZE
               OUTPUT_VARIABLE ${dir})
  endforeach()
  set(command "${BINDIR}/corvane")
  set(demo "${DATADIR}/corvane/demo.pad")
  # What the manual pages say (a backslash is roff's escape).
  string(REPLACE "\\" "\\e" CORVANE_DATADIR "${DATADIR}/corvane")
  string(REPLACE "\\" "\\e" CORVANE_UDEV_FILE "${UDEV_RULES_DIR}/60-corvane.rules")
  string(REPLACE "\\" "\\e" CORVANE_UNIT_FILE "${USER_UNIT_DIR}/corvane.service")
  string(REPLACE "\\" "\\e" CORVANE_MODULES_FILE "${MODULES_LOAD_DIR}/corvane.conf")
  corvane_unit_command(CORVANE_UNIT_EXEC "${command}")
  corvane_desktop_word(CORVANE_DESKTOP_EXEC "${command}")
  corvane_desktop_word(CORVANE_DESKTOP_DEMO "sim:${demo}")
  foreach(f ${CORVANE_TEMPLATES})
    configure_file("${CORVANE_TEMPLATE_DIR}/${f}.in" "${out_dir}/${f}" @ONLY)
  endforeach()
endfunction()

# At install time: fills the templates in for CMAKE_INSTALL_PREFIX and installs them (file()
# INSTALL adds DESTDIR, lists them in the install manifest and reports them). Needs
# CORVANE_MANDIR and CORVANE_WORK_DIR too. Each destination gets a folder of its own under
# the work folder, so that two installs at once cannot mix their files up.
function(corvane_install_templates)
  set(prefix "${CMAKE_INSTALL_PREFIX}")
  string(MD5 key "$ENV{DESTDIR}|${prefix}")
  set(out "${CORVANE_WORK_DIR}/${key}")
  corvane_fill_templates("${prefix}" "${out}")
  foreach(file_dir "corvane.1;${CORVANE_MANDIR}/man1" "corvane-sim.1;${CORVANE_MANDIR}/man1"
                   "corvane.service;${CORVANE_USER_UNIT_DIR}"
                   "corvane.desktop;${CORVANE_DATADIR}/applications")
    list(GET file_dir 0 file)
    list(GET file_dir 1 dir)
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${prefix}" NORMALIZE)
    file(INSTALL DESTINATION "${dir}" TYPE FILE FILES "${out}/${file}")
  endforeach()
  file(REMOVE_RECURSE "${out}")
  # file(INSTALL) lists what it installed in this variable; the manifest is written from the
  # caller's.
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

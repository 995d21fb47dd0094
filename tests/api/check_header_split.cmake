# cmake -DCOMPILER=... -DINCLUDE_DIR=.../platform/include -DWORK_DIR=... -P this file
#
# Our headers split the API as the handheld's SDK does, so that the program's own build fails
# where the program leans on a header it does not include: each name below is refused with
# windows.h alone and accepted once its own header is included. Two come from no header of
# ours: IDC_STATIC, which each resource script defines, and tchar.h's _T.
cmake_minimum_required(VERSION 3.25)

# name|header that gives it ("-" for none)|a statement that uses it
set(cases
    "HIMAGELIST|commctrl.h|HIMAGELIST probe = nullptr"
    "ImageList_LoadImageW|commctrl.h|auto probe = &ImageList_LoadImageW"
    "ImageList_Draw|commctrl.h|auto probe = &ImageList_Draw"
    "ILD_TRANSPARENT|commctrl.h|auto probe = ILD_TRANSPARENT"
    "ILC_MASK|commctrl.h|auto probe = ILC_MASK"
    "CLR_NONE|commctrl.h|auto probe = CLR_NONE"
    "I_IMAGENONE|commctrl.h|auto probe = I_IMAGENONE"
    "TBSTATE_ENABLED|commctrl.h|auto probe = TBSTATE_ENABLED"
    "TBSTYLE_DROPDOWN|commctrl.h|auto probe = TBSTYLE_DROPDOWN"
    "SHIDIF_DONEBUTTON|aygshell.h|auto probe = SHIDIF_DONEBUTTON"
    "SHCMBF_HMENU|aygshell.h|auto probe = SHCMBF_HMENU"
    "SHInitDialog|aygshell.h|auto probe = &SHInitDialog"
    "swscanf|wchar.h|int target = 0, probe = swscanf(u\"2a\", u\"%x\", &target)"
    "GET_X_LPARAM|windowsx.h|int probe = GET_X_LPARAM(0x0001FFFF)"
    "_T|-|auto probe = _T(\"tchar.h's\")"
    "IDC_STATIC|-|auto probe = IDC_STATIC")

file(MAKE_DIRECTORY ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/../boundary/compile_probe.cmake)
set(flags -I${INCLUDE_DIR})

# A source made of `includes` and a function holding `statement`; sets ok and output.
function(probe name includes statement)
  compile_probe(${name} "${includes}\nvoid use() {\n    ${statement};\n    (void)probe;\n}")
  set(ok ${ok} PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

set(failures)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 header)
  list(GET fields 2 statement)

  probe(${name}_alone "#include <windows.h>" "${statement}")
  if(ok)
    list(APPEND failures "${name} compiles with windows.h alone")
  elseif(NOT output MATCHES "error: [^\n]*${name}")
    list(APPEND failures "${name} with windows.h alone fails, but not for want of it:\n${output}")
  endif()

  if(NOT header STREQUAL "-")
    probe(${name}_with_header "#include <windows.h>\n#include <${header}>" "${statement}")
    if(NOT ok)
      list(APPEND failures "${name} does not compile with ${header}:\n${output}")
    endif()
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH cases count)
message(STATUS "windows.h alone refuses ${count} names of the other headers and the resource "
               "scripts; each header of ours that gives one accepts it")

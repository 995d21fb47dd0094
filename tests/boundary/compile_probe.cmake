# Included by the -P scripts that ask the compiler whether a small source compiles.
#
# compile_probe(name text): writes `text` to WORK_DIR/name.cpp and compiles it (C++20, syntax
# only) with COMPILER and the caller's `flags`; sets `ok` (TRUE when it compiles) and `output`
# (what the compiler said) in the caller's scope.
function(compile_probe name text)
  set(source ${WORK_DIR}/${name}.cpp)
  file(WRITE ${source} "${text}\n")
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${source}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(result EQUAL 0)
    set(ok TRUE PARENT_SCOPE)
  else()
    set(ok FALSE PARENT_SCOPE)
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

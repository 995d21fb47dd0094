# Helpers shared by every folder.

# corvane_add_subdirs(a b c): add the listed sub-folders that exist.
function(corvane_add_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# corvane_test(NAME SOURCES ... LIBS ... [LABELS ...] [PROPERTIES ...])
# One GoogleTest executable, each of its tests registered with ctest.
function(corvane_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/test_environment.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # tests/support's headers ("support/pty.h"...), which need nothing but the system.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props} ${T_PROPERTIES})
endfunction()

# corvane_test_resources(TARGET RC_FILE): compiles a resource script of a test with windres
# and links the .res into TARGET as its program resources, in place of the program's own
# (resources/embed.cpp.in does the embedding).
function(corvane_test_resources target rc)
  find_program(CORVANE_WINDRES NAMES x86_64-w64-mingw32-windres windres REQUIRED)
  find_program(CORVANE_RC_CPP NAMES cpp REQUIRED)
  get_filename_component(base ${rc} NAME_WE)
  get_filename_component(rc_path ${rc} ABSOLUTE)
  set(CORVANE_RES ${CMAKE_CURRENT_BINARY_DIR}/${base}.res)
  add_custom_command(
    OUTPUT ${CORVANE_RES}
    COMMAND ${CORVANE_WINDRES} --preprocessor=${CORVANE_RC_CPP} --preprocessor-arg=-xc
            --preprocessor-arg=-DRC_INVOKED -I ${PROJECT_SOURCE_DIR}/platform/include
            -I ${PROJECT_SOURCE_DIR}/resources -I ${CMAKE_CURRENT_SOURCE_DIR}
            -O res -i ${rc_path} -o ${CORVANE_RES}
    DEPENDS ${rc_path}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    VERBATIM)
  set(embed ${CMAKE_CURRENT_BINARY_DIR}/${base}_res_embed.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/resources/embed.cpp.in ${embed} @ONLY)
  set_source_files_properties(${embed} PROPERTIES OBJECT_DEPENDS ${CORVANE_RES})
  target_sources(${target} PRIVATE ${embed})
endfunction()

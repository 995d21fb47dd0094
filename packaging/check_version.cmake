# The project has one version, CMake's: the built command says it, and the top entry of the
# Debian changelog (which gives the package its version) carries it.
#   cmake -DVERSION=1.2.3 -DCORVANE=path/to/corvane -DCHANGELOG=debian/changelog
#         -P check_version.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CORVANE} --version RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "corvane ${VERSION}\n")
  string(STRIP "${out}${err}" said)
  message(FATAL_ERROR "corvane --version: status ${rc}, said '${said}', "
                      "not 'corvane ${VERSION}' (CMake's project version)")
endif()

# The first line of the changelog: "corvane (VERSION) DISTRIBUTION; urgency=...". A Debian
# revision (-1) or an epoch (1:) would be the package's own and is not compared.
file(STRINGS ${CHANGELOG} top LIMIT_COUNT 1)
if(NOT top MATCHES "^corvane \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CHANGELOG}: the first line '${top}' is not a changelog entry's")
endif()
set(entry "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^[0-9]+:" "" upstream "${entry}")
string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
if(NOT upstream STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG}: the top entry is version ${entry}, CMake's "
                      "project version is ${VERSION}: change both together")
endif()

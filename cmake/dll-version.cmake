# Writes the DLLs' version header (src/com/dll_version.h.in) into OUTPUT for the version X.Y.Z
# given as VERSION, or read from the file VERSION_FILE. src/com includes it at configure time for
# the tree's own DLLs; `cmake -P` runs it at build time for the DLLs of an installer package of
# another version, so that a new package version relinks those and recompiles nothing.
if(VERSION_FILE)
  file(STRINGS "${VERSION_FILE}" VERSION LIMIT_COUNT 1)
endif()
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "The DLLs' version must be X.Y.Z, not ${VERSION}")
endif()
set(zelkor_dll_version ${VERSION})
set(zelkor_dll_version_numbers "${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, 0")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)

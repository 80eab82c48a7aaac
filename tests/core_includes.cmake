# Fails when a file of the core (the .cc and .h files below CORE, the tests beside them left out)
# includes anything but a C++ standard library header or a core header written "core/...". The
# compiler finds /usr/include and a file's own folder whatever the core's include root is, so
# this is what keeps OS and third-party headers, and the other layers, out of the core.
#   cmake -DCORE=src/core -P core_includes.cmake
cmake_minimum_required(VERSION 3.25)
set(standard_headers
  # C++20
  algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
  condition_variable coroutine deque exception execution filesystem format forward_list fstream
  functional future initializer_list iomanip ios iosfwd iostream istream iterator latch limits
  list locale map memory memory_resource mutex new numbers numeric optional ostream queue random
  ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream
  stack stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
  type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
  version
  # the C library as C++ declares it
  cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg
  cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype)

get_filename_component(CORE "${CORE}" ABSOLUTE)
file(GLOB_RECURSE files RELATIVE "${CORE}" "${CORE}/*.cc" "${CORE}/*.h")
list(FILTER files EXCLUDE REGEX "_test\\.cc$")
if(NOT files)
  message(FATAL_ERROR "no .cc or .h file below CORE=${CORE} to check")
endif()
list(SORT files)
set(found 0)
foreach(file IN LISTS files)
  file(STRINGS "${CORE}/${file}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    set(allowed FALSE)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
      if(CMAKE_MATCH_1 IN_LIST standard_headers)
        set(allowed TRUE)
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
      # Spelled from the core's root, never stepping out of it through "..".
      set(header "${CMAKE_MATCH_1}")
      if(header MATCHES "^core/[A-Za-z0-9_./-]+$" AND NOT header MATCHES "\\.\\.")
        set(allowed TRUE)
      endif()
    endif()
    if(NOT allowed)
      math(EXPR found "${found} + 1")
      string(STRIP "${line}" line)
      message(STATUS "${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(found GREATER 0)
  message(FATAL_ERROR "${found} includes in ${CORE} are neither a C++ standard library header "
    "nor a \"core/...\" header (the core reaches the system through Platform and the host "
    "through UserContext and DatabaseGateway)")
endif()

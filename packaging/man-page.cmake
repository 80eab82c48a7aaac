# Writes the man page zelkor(1): the hand-written sections of zelkor.1.in around the help text
# of each subcommand, taken from the built command so that the page lists what it accepts.
#   cmake -DZELKOR=path/to/zelkor -DTEMPLATE=zelkor.1.in -DOUTPUT=zelkor.1.gz -DVERSION=x.y.z
#         -P man-page.cmake

function(help_of out)
  execute_process(COMMAND "${ZELKOR}" ${ARGN} --help
    OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "zelkor ${ARGN} --help failed: ${error}")
  endif()
  # The usage line names the program as it was started; the page names it as people type it.
  string(REPLACE "${ZELKOR}" "zelkor" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Help text as troff that keeps its lines: backslashes and hyphens escaped, and no line that
# starts with a control character.
function(as_troff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(STRIP "${text}" text)
  set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

help_of(top)
string(REGEX MATCH "\n[Ss][Uu][Bb][Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:\n(.*)" listing "${top}")
string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" names "\n${CMAKE_MATCH_1}")
if(NOT names)
  message(FATAL_ERROR "no subcommands found in the help of ${ZELKOR}")
endif()

set(COMMANDS "")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  help_of(help ${name})
  as_troff(body "${help}")
  string(APPEND COMMANDS ".SS \"zelkor ${name}\"\n${body}")
endforeach()

get_filename_component(dir "${OUTPUT}" DIRECTORY)
set(page "${dir}/zelkor.1")
configure_file("${TEMPLATE}" "${page}" @ONLY)
execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${page} failed")
endif()

# Fails when a sample answer in examples/ is no longer what the fixture generators write, so the
# shipped samples follow a change of the feeds' shape. Regenerate with
#   build/default/tests/zelkor_make_examples examples
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND "${GENERATOR}" "${SCRATCH}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${GENERATOR} failed")
endif()
file(GLOB written RELATIVE "${SCRATCH}" "${SCRATCH}/*")
foreach(name IN LISTS written)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SCRATCH}/${name}" "${EXAMPLES}/${name}"
    RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "examples/${name} differs from what the generators write now; "
      "regenerate it with: zelkor_make_examples examples")
  endif()
endforeach()

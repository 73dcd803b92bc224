# cmake -DSOURCE=<file> -DDEST=<file> -P copyifpresent.cmake: copies SOURCE to DEST when SOURCE
# exists and DEST differs from it (through a temporary sibling that takes DEST's place); does
# nothing when SOURCE is missing.
if(NOT EXISTS "${SOURCE}")
  return()
endif()
if(EXISTS "${DEST}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SOURCE}" "${DEST}" RESULT_VARIABLE _differs)
  if(_differs EQUAL 0)
    return()
  endif()
endif()
file(COPY_FILE "${SOURCE}" "${DEST}.part")
file(RENAME "${DEST}.part" "${DEST}")

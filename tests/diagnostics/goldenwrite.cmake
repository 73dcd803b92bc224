# Records golden frames with a copy of the program in a folder of its own (the golden file lands
# beside that copy, never over the committed one), then compares a second run against them.
# Called as: cmake -DPROGRAM=<zomo> -DFOLDER=<scratch folder> -P goldenwrite.cmake
# The folder is emptied first: only the scratch folder of this name, never a path given by
# mistake (an empty or other one).
if(NOT IS_ABSOLUTE "${FOLDER}" OR NOT FOLDER MATCHES "/golden-write$")
  message(FATAL_ERROR "FOLDER must be the scratch folder .../golden-write, not '${FOLDER}'")
endif()
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY ${FOLDER}/bin)
file(COPY ${PROGRAM} DESTINATION ${FOLDER}/bin)
get_filename_component(name ${PROGRAM} NAME)
foreach(option --golden-write --golden)
  execute_process(COMMAND ${FOLDER}/bin/${name} ${option} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${option} in ${FOLDER} ended with ${result}")
  endif()
endforeach()

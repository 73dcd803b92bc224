# The neural-network runtime comes from the cache that scripts/fetch-onnxruntime fills (headers and
# library of one pinned npm package); nothing of it is kept in the repository. The C headers are
# copied into the build tree for the ml library; the library goes beside the program under its
# soname, where the program loads it at run time (dlopen). The program builds without the library
# and then reports neural networks unavailable; it cannot build without the headers.

set(ZM_ONNXRUNTIME_DIR "${CMAKE_SOURCE_DIR}/.cache/onnxruntime" CACHE PATH
  "Folder that scripts/fetch-onnxruntime fills with the ONNX Runtime headers and library")
set(ZM_ONNXRUNTIME_INCLUDE_DIR "${CMAKE_BINARY_DIR}/onnxruntime/include" CACHE INTERNAL "The ONNX Runtime C headers in the build tree")
set(ZM_ONNXRUNTIME_LIBRARY "${ZM_ONNXRUNTIME_DIR}/lib/libonnxruntime.so.1")

foreach(_header onnxruntime_c_api.h onnxruntime_ep_c_api.h onnxruntime_error_code.h)
  if(NOT EXISTS "${ZM_ONNXRUNTIME_DIR}/include/${_header}")
    message(FATAL_ERROR "ONNX Runtime header ${_header} not found in ${ZM_ONNXRUNTIME_DIR}/include "
      "(run scripts/setup, or scripts/fetch-onnxruntime)")
  endif()
  configure_file("${ZM_ONNXRUNTIME_DIR}/include/${_header}" "${ZM_ONNXRUNTIME_INCLUDE_DIR}/${_header}" COPYONLY)
endforeach()

if(EXISTS "${ZM_ONNXRUNTIME_LIBRARY}")
  message(STATUS "ONNX Runtime: ${ZM_ONNXRUNTIME_LIBRARY}")
else()
  message(WARNING "ONNX Runtime library not found (${ZM_ONNXRUNTIME_LIBRARY}): the program "
    "builds, and its neural networks report the runtime missing (run scripts/fetch-onnxruntime)")
endif()

# Copies the library beside the program (CMAKE_RUNTIME_OUTPUT_DIRECTORY) when it is there.
add_custom_target(zm_onnxruntime_library ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${ZM_ONNXRUNTIME_LIBRARY} -DDEST=${CMAKE_BINARY_DIR}/libonnxruntime.so.1
          -P ${CMAKE_CURRENT_LIST_DIR}/copyifpresent.cmake
  VERBATIM)

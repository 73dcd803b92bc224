# Makes the vision runs' test copy of the program: the program and the runtime library in a folder
# of their own, its "ml/" holding the tiny vision models of tests/ml/tinymodels.py. Called as:
# cmake -DPROGRAM=<zomo> -DRUNTIME=<libonnxruntime.so.1> -DMODELS=<tiny model folder>
#       -DFOLDER=<scratch folder> -P mlfixture.cmake
if(NOT FOLDER OR NOT PROGRAM OR NOT MODELS)
  message(FATAL_ERROR "mlfixture.cmake needs PROGRAM, RUNTIME, MODELS and FOLDER")
endif()
if(NOT EXISTS "${RUNTIME}")
  message(FATAL_ERROR "the runtime library ${RUNTIME} is missing (run scripts/fetch-onnxruntime)")
endif()
file(REMOVE_RECURSE "${FOLDER}/ml")
file(MAKE_DIRECTORY "${FOLDER}/ml")
file(COPY "${PROGRAM}" DESTINATION "${FOLDER}")
file(COPY "${RUNTIME}" DESTINATION "${FOLDER}")
foreach(model pose_detector pose_landmarks_full face_detector face_landmarks_detector)
  file(COPY "${MODELS}/${model}.onnx" DESTINATION "${FOLDER}/ml")
endforeach()

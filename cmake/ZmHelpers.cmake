# zm_add_library(<folder> [SOURCES ...] [LIBS ...])
# One library per source folder, with the alias zm::<folder>. Its public headers are
# included as "<folder>/<header>.h" from the repository root.
function(zm_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  # Shared, so that every service object file (and the QML type it registers) is present
  # in every program that links the folder: the program, its tests and its benchmarks.
  add_library(zm_${name} SHARED ${ARG_SOURCES})
  add_library(zm::${name} ALIAS zm_${name})
  target_include_directories(zm_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(zm_${name} PUBLIC ${ARG_LIBS})
  zm_warnings(zm_${name})
  zm_precompile_qt(zm_${name})
  zm_moc_follows_sources(zm_${name} "${ARG_SOURCES}")
endfunction()

# A source file added to a folder (found by its glob) must reach moc in a build tree that
# exists already. CMake's moc step with Ninja tracks only the headers it has seen, so when a
# target's source list changes the step's stamp is removed and moc runs again.
function(zm_moc_follows_sources target sources)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL "${sources}")
    file(WRITE ${list_file} "${sources}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# Qt's core headers precompiled once per target, where ZM_PCH is on.
function(zm_precompile_qt target)
  if(ZM_PCH)
    target_precompile_headers(${target} PRIVATE <QtCore/QString> <QtCore/QList> <QtCore/QByteArray>
      <QtCore/QVariant> <QtCore/QObject> <QtCore/QHash> <QtCore/QFile> <QtCore/QMutex>)
  endif()
endfunction()

function(zm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(ZM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# zm_add_gtest(<name> SOURCES ... LIBS ... [XVFB])
# One GoogleTest binary per folder; XVFB runs it under a private Xvfb (scripts/xvfb-exec) for
# tests that open windows.
function(zm_add_gtest name)
  cmake_parse_arguments(ARG "XVFB" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Qt6::Core)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  zm_warnings(${name})
  zm_precompile_qt(${name})
  zm_moc_follows_sources(${name} "${ARG_SOURCES}")
  if(ARG_XVFB)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/xvfb-exec $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "ZOMO_TEST_BINARY_DIR=${CMAKE_BINARY_DIR};ZOMO_EXE=$<TARGET_FILE:zomo>")
endfunction()

# zm_add_selftest(<option> [XVFB] [NETNS] [MIN_CORES n] [ARGS ...]): a built-in self-test run of
# the program as a ctest entry. MIN_CORES skips the run on a machine without a GPU that has fewer
# processors (scripts/needs-cores). NETNS runs it in a private network namespace
# (scripts/netns-exec): for runs that send to the LAN address, a broadcast or a multicast group.
function(zm_add_selftest option)
  cmake_parse_arguments(ARG "XVFB;NETNS" "MIN_CORES" "ARGS" ${ARGN})
  string(REGEX REPLACE "^--" "" short ${option})
  set(command $<TARGET_FILE:zomo> ${option} ${ARG_ARGS})
  if(ARG_XVFB)
    list(PREPEND command ${CMAKE_SOURCE_DIR}/scripts/xvfb-exec)
  endif()
  if(ARG_NETNS)
    list(PREPEND command ${CMAKE_SOURCE_DIR}/scripts/netns-exec)
  endif()
  if(ARG_MIN_CORES)
    list(PREPEND command ${CMAKE_SOURCE_DIR}/scripts/needs-cores ${ARG_MIN_CORES})
  endif()
  add_test(NAME selftest.${short} COMMAND ${command})
  # Self-tests run with the GPU layer's fence validation on: llvmpipe hides a missing wait.
  set_tests_properties(selftest.${short} PROPERTIES ENVIRONMENT "ZOMO_GFX_VALIDATE=1"
    SKIP_RETURN_CODE 77)
endfunction()

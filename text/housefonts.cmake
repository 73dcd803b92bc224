# Gathers the 19 house font files into a generated resource file (":/fonts/<name>") and sets
# ZM_HOUSE_FONT_QRC to it. Font binaries are never part of the repository: each file is taken
# from Debian's font packages (scripts/setup) or from the cache that scripts/fetch-fonts fills,
# so the build needs no network. A TTF is preferred; a family that only exists as OTF here is
# carried under its real suffix (the loader accepts either). A missing file is only a warning:
# the program then runs with whatever the platform substitutes.

set(ZM_FONT_CACHE_DIR "${CMAKE_SOURCE_DIR}/.cache/fonts" CACHE PATH
  "Folder that scripts/fetch-fonts fills with the house fonts Debian does not package")
set(ZM_FONT_SEARCH_DIRS
  "${ZM_FONT_CACHE_DIR};/usr/share/fonts/truetype;/usr/share/fonts/opentype;/usr/local/share/fonts"
  CACHE STRING "Folders (and their direct subfolders) searched for the house font files")

# Kept in step with the load order of text/housefonts.cpp.
set(_zm_house_fonts
  IBMPlexMono-Regular IBMPlexMono-SemiBold IBMPlexMono-Bold
  Inter-Thin Inter-Light Inter-Regular Inter-SemiBold Inter-Bold
  Manrope-Regular Manrope-SemiBold Manrope-Bold
  Play-Regular Play-Bold
  JetBrainsMono-Regular JetBrainsMono-SemiBold JetBrainsMono-Bold
  FiraSansCondensed-Regular FiraSansCondensed-SemiBold FiraSansCondensed-Bold)

# A fetch or a package install after configuring must reach the resources without a manual
# re-run of CMake: the folders' times change when files land in them.
file(MAKE_DIRECTORY "${ZM_FONT_CACHE_DIR}")
foreach(_dir IN LISTS ZM_FONT_SEARCH_DIRS)
  if(IS_DIRECTORY "${_dir}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_dir}")
  endif()
endforeach()

function(_zm_find_house_font base out)
  foreach(_suffix ttf otf)
    foreach(_dir IN LISTS ZM_FONT_SEARCH_DIRS)
      file(GLOB _hits LIST_DIRECTORIES false "${_dir}/${base}.${_suffix}" "${_dir}/*/${base}.${_suffix}")
      if(_hits)
        list(SORT _hits)
        list(GET _hits 0 _hit)
        set(${out} "${_hit}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(_zm_qrc_entries "")
set(_zm_found 0)
set(_zm_missing "")
foreach(_base IN LISTS _zm_house_fonts)
  _zm_find_house_font(${_base} _path)
  if(_path)
    get_filename_component(_ext "${_path}" LAST_EXT)
    string(APPEND _zm_qrc_entries "    <file alias=\"${_base}${_ext}\">${_path}</file>\n")
    math(EXPR _zm_found "${_zm_found} + 1")
  else()
    list(APPEND _zm_missing ${_base})
  endif()
endforeach()

if(_zm_missing)
  list(JOIN _zm_missing ", " _zm_missing_text)
  message(WARNING "House fonts not found (run scripts/setup, which fetches them): ${_zm_missing_text}")
endif()
message(STATUS "House fonts: ${_zm_found} of 19 gathered")

# Written only when its text changes, so a re-configure does not recompile the resources.
set(ZM_HOUSE_FONT_QRC "${CMAKE_CURRENT_BINARY_DIR}/housefonts.qrc")
file(CONFIGURE OUTPUT "${ZM_HOUSE_FONT_QRC}" @ONLY CONTENT
"<!DOCTYPE RCC>
<RCC version=\"1.0\">
  <qresource prefix=\"/fonts\">
@_zm_qrc_entries@  </qresource>
</RCC>
")

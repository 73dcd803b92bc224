# Writes a foreign MVR scene (with one fixture type inside it), has a copy of the program report
# on it, and checks the report's lines in that copy's run log; then asks for a file that is not
# there, which must be refused. Called as:
# cmake -DPROGRAM=<zomo> -DFOLDER=<scratch folder> -P mvrreport.cmake
# The folder is emptied first: only the scratch folder of this name, never a path given by
# mistake (an empty or other one).
if(NOT IS_ABSOLUTE "${FOLDER}" OR NOT FOLDER MATCHES "/mvr-report$")
  message(FATAL_ERROR "FOLDER must be the scratch folder .../mvr-report, not '${FOLDER}'")
endif()
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY ${FOLDER}/bin ${FOLDER}/scene ${FOLDER}/type)
file(COPY ${PROGRAM} DESTINATION ${FOLDER}/bin)
get_filename_component(name ${PROGRAM} NAME)

set(channels "")
foreach(row "Pixel1;1;ColorAdd_R" "Pixel1;2,3;ColorAdd_G" "Pixel1;4;ColorAdd_B"
            "Pixel2;5;ColorAdd_R" "Base;6;Dimmer")
  list(GET row 0 geometry)
  list(GET row 1 offset)
  list(GET row 2 attribute)
  string(APPEND channels "<DMXChannel DMXBreak=\"1\" Offset=\"${offset}\" Geometry=\"${geometry}\">"
         "<LogicalChannel Attribute=\"${attribute}\"/></DMXChannel>")
endforeach()
file(WRITE ${FOLDER}/type/description.xml
  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GDTF DataVersion=\"1.2\"><FixtureType "
  "Manufacturer=\"ACME\" Name=\"Tile\" ShortName=\"TL\"><DMXModes><DMXMode Name=\"Mode6\">"
  "<DMXChannels>${channels}</DMXChannels></DMXMode></DMXModes></FixtureType></GDTF>\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${FOLDER}/scene/Tile.gdtf --format=zip description.xml
  WORKING_DIRECTORY ${FOLDER}/type COMMAND_ERROR_IS_FATAL ANY)

function(fixture var name spec mode address)
  set(${var} "${${var}}<Fixture uuid=\"${name}\" name=\"${name}\"><GDTFSpec>${spec}</GDTFSpec>"
      "<GDTFMode>${mode}</GDTFMode><FixtureID>7</FixtureID><Matrix>{1,0,0}{0,1,0}{0,0,1}{1500,-250,3000}</Matrix>"
      "<Addresses><Address break=\"0\">${address}</Address></Addresses></Fixture>" PARENT_SCOPE)
endfunction()
set(fixtures "")
fixture(fixtures T1 Tile.gdtf Mode6 1.1)
fixture(fixtures T1b Tile.gdtf Mode6 1.4)
foreach(u RANGE 2 8)
  fixture(fixtures T${u} Tile.gdtf Mode6 ${u}.1)
endforeach()
fixture(fixtures Lamp Lamp.gdtf Std 9.1)
fixture(fixtures Later Lamp.gdtf Std 0)
fixture(fixtures Odd Lamp.gdtf Std x.y)
file(WRITE ${FOLDER}/scene/GeneralSceneDescription.xml
  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GeneralSceneDescription verMajor=\"1\" "
  "verMinor=\"6\" provider=\"rig builder\" providerVersion=\"2.1\"><Scene><Layers><Layer "
  "name=\"truss\"><ChildList>${fixtures}</ChildList></Layer></Layers></Scene>"
  "</GeneralSceneDescription>\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${FOLDER}/foreign.mvr --format=zip
  GeneralSceneDescription.xml Tile.gdtf
  WORKING_DIRECTORY ${FOLDER}/scene COMMAND_ERROR_IS_FATAL ANY)

function(run_report path expected_result)
  execute_process(COMMAND ${FOLDER}/bin/${name} --mvrtest ${path} RESULT_VARIABLE result)
  if(NOT result EQUAL expected_result)
    message(FATAL_ERROR "--mvrtest ${path} ended with ${result}, not ${expected_result}")
  endif()
  file(GLOB logs ${FOLDER}/bin/LOG/*.log)
  list(SORT logs)
  list(POP_BACK logs newest)
  file(READ ${newest} log)
  set(log "${log}" PARENT_SCOPE)
endfunction()

function(expect text)
  string(FIND "${log}" "${text}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the report lacks: ${text}\n${log}")
  endif()
endfunction()

run_report(${FOLDER}/foreign.mvr 0)
expect("[selftest] MVR 'foreign.mvr'")
expect("[selftest]   written by: rig builder 2.1  (MVR 1.6)")
expect("[selftest]   layers: 1  fixtures: 10  unpatched: 1  warnings: 2")
expect("[selftest]   distinct fixture types: 2   universes used: 9")
expect("[selftest]     universe 0: 2 fixtures")
expect("[selftest]     universe 7: 1 fixtures")
expect("[selftest]     #7 'T1' u0 ch1  [Tile.gdtf / Mode6]  xyz 1500,-250,3000 mm")
expect("[selftest]     #7 'T4' u3 ch1  [Tile.gdtf / Mode6]")
expect("[selftest]   ! fixture 'Odd': address 'x.y' is not Universe.Address")
expect("[selftest]   type Lamp.gdtf [Std] x1 -> size unknown: 'Lamp.gdtf' is not inside this MVR")
expect("[selftest]   type Tile.gdtf [Mode6] x9 -> 6 channels  colour RGB")
expect("[selftest]   address clashes: 1")
expect("[selftest]     ! 'T1b' (0.4-9) overlaps 'T1' (1-6)")
foreach(cut "universe 8:" "'T5'")
  string(FIND "${log}" "${cut}" at)
  if(at GREATER_EQUAL 0)
    message(FATAL_ERROR "the report's lists are not cut: ${cut}\n${log}")
  endif()
endforeach()

run_report(${FOLDER}/missing.mvr 1)
expect("[selftest] MVR READ FAILED: file not found: ${FOLDER}/missing.mvr")

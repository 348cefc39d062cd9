# Builds the game's packages (cmake -P): copies the content sources to a work folder, makes
# the pictures (picgen, from pictures.list) and the font (fontmaker) there, then packs each
# package list with pkgpacker into OUT. A failing tool stops the build with its message.
# Inputs: SOURCE, WORK, OUT, PACKAGES (names separated by ","), PKGPACKER, FONTMAKER, PICGEN, FONT;
# optional UPDATE_PACKAGES and UPDATE_OUT: packages packed into UPDATE_OUT instead, the sample
# content update that scripts/run serves.
foreach(v SOURCE WORK OUT PACKAGES PKGPACKER FONTMAKER PICGEN FONT)
  if(NOT DEFINED ${v} OR "${${v}}" STREQUAL "")
    message(FATAL_ERROR "BuildContent: ${v} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "BuildContent: ${ARGN} failed (${rc}):\n${out}${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/ DESTINATION ${WORK})
file(MAKE_DIRECTORY ${OUT})

file(STRINGS ${SOURCE}/pictures.list lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  endif()
  string(REPLACE " " ";" fields "${line}")
  list(POP_FRONT fields collection name size color)
  set(marks)
  foreach(m IN LISTS fields)
    list(APPEND marks --rect ${m})
  endforeach()
  run(${PICGEN} --out ${WORK}/assets/${collection}.col/${name}.png --size ${size} --color ${color} ${marks})
endforeach()

run(${FONTMAKER} --font ${FONT} --size 32 --id main_font --image-id main_font_texture --profile hd
    --width 512 --out ${WORK}/assets/fonts.col)

function(pack names out)
  string(REPLACE "," ";" names "${names}")
  foreach(p IN LISTS names)
    run(${PKGPACKER} --root ${WORK} --list packages/${p}.xml --profile hd --out ${out}/${p}.pkg.tmp)
    file(RENAME ${out}/${p}.pkg.tmp ${out}/${p}.pkg)
  endforeach()
endfunction()

pack("${PACKAGES}" ${OUT})
if(DEFINED UPDATE_PACKAGES AND NOT UPDATE_PACKAGES STREQUAL "")
  file(MAKE_DIRECTORY ${UPDATE_OUT})
  pack("${UPDATE_PACKAGES}" ${UPDATE_OUT})
endif()

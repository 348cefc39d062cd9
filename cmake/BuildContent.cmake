# Builds the game's packages (cmake -P): copies the content sources to a work folder, makes
# the pictures (picgen, from pictures.list) and the font (fontmaker) there, then packs each
# package list with pkgpacker into OUT. A picture without a descriptor of its own gets the
# plain image descriptor. With LEVELPACK and LEVELS set, every levels/<id>/level.xml of the
# sources is compiled into LEVELS. A failing tool stops the build with its message.
# Inputs: SOURCE, WORK, OUT, PACKAGES (names separated by ","), PKGPACKER, FONTMAKER, PICGEN, FONT;
# optional UPDATE_PACKAGES and UPDATE_OUT: packages packed into UPDATE_OUT instead, the sample
# content update that scripts/run serves; LEVELPACK, LEVELS; TONEGEN (the sounds of sounds.list,
# each with a plain sound descriptor unless it has its own); WEBMGEN (the videos of videos.list,
# likewise).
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
  # A mark is "rect:", "ellipse:", "ring:" or "text:" followed by picgen's values; bare values are a rectangle.
  set(marks)
  foreach(m IN LISTS fields)
    if(m MATCHES "^(rect|ellipse|ring|text):(.*)$")
      list(APPEND marks --${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    else()
      list(APPEND marks --rect ${m})
    endif()
  endforeach()
  set(folder ${WORK}/assets/${collection}.col)
  run(${PICGEN} --out ${folder}/${name}.png --size ${size} --color ${color} ${marks})
  if(NOT EXISTS ${folder}/${name}.xml)
    file(WRITE ${folder}/${name}.xml
      "<?xml version=\"1.0\"?>\n<Image id=\"${name}\">\n  <profile id=\"hd\" file=\"${name}.png\"/>\n</Image>\n")
  endif()
endforeach()

if(DEFINED TONEGEN AND NOT TONEGEN STREQUAL "" AND EXISTS ${SOURCE}/sounds.list)
  file(STRINGS ${SOURCE}/sounds.list lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    string(REPLACE " " ";" fields "${line}")
    list(POP_FRONT fields collection name ms hz group)
    set(folder ${WORK}/assets/${collection}.col)
    run(${TONEGEN} --out ${folder}/${name}.ogg --ms ${ms} --hz ${hz})
    if(NOT EXISTS ${folder}/${name}.xml)
      file(WRITE ${folder}/${name}.xml
        "<?xml version=\"1.0\"?>\n<Sound id=\"${name}\">\n  <profile id=\"hd\" file=\"${name}.ogg\" type=\"${group}\"/>\n</Sound>\n")
    endif()
  endforeach()
endif()

if(DEFINED WEBMGEN AND NOT WEBMGEN STREQUAL "" AND EXISTS ${SOURCE}/videos.list)
  file(STRINGS ${SOURCE}/videos.list lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    string(REPLACE " " ";" fields "${line}")
    list(POP_FRONT fields collection name size frames ms)
    set(folder ${WORK}/assets/${collection}.col)
    run(${WEBMGEN} --out ${folder}/${name}.webm --size ${size} --frames ${frames} --ms ${ms})
    if(NOT EXISTS ${folder}/${name}.xml)
      file(WRITE ${folder}/${name}.xml
        "<?xml version=\"1.0\"?>\n<Video id=\"${name}\">\n  <profile id=\"hd\" file=\"${name}.webm\"/>\n</Video>\n")
    endif()
  endforeach()
endif()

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

if(DEFINED LEVELPACK AND NOT LEVELPACK STREQUAL "")
  file(GLOB level_files RELATIVE ${SOURCE} ${SOURCE}/levels/*/level.xml)
  foreach(level IN LISTS level_files)
    run(${LEVELPACK} ${SOURCE} ${level} ${LEVELS})
  endforeach()
endif()

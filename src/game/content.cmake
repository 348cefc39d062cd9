# Lays out pasturo's program folder at build time: the files of data/ and the packages
# that our own tools build from the sources in content/ (collections, package lists,
# string and layout XML, pictures made by picgen, fonts made by fontmaker). Nothing built
# here is kept in git.
file(GLOB_RECURSE pasturo_data_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/*)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/program_data.stamp
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/data ${MWK_PROGRAM_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/program_data.stamp
  DEPENDS ${pasturo_data_files}
  COMMENT "Copying the sample content into the program folder")
set(pasturo_content_outputs ${CMAKE_CURRENT_BINARY_DIR}/program_data.stamp)

find_file(MWK_SAMPLE_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu REQUIRED)
set(pasturo_packages main_package start sounds music)
# Level play: the field's common pictures, then the packages a level loads by what it shows.
list(APPEND pasturo_packages game_level chicken pig cow bee cat dog bear ferret butterfly
  powder pasta lasagna meatball sousage hotdog yogurt cheese cheesecake honey candy cake
  car helicopter well depot glades)
# The world map: its scene's pictures, then the packs the map window loads.
list(APPEND pasturo_packages map game effects_new awards cages tournament promo stickers roulet upgrades quests_giver)
list(JOIN pasturo_packages "," pasturo_package_names)
file(GLOB_RECURSE pasturo_content_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/content/*)
set(pasturo_package_files)
foreach(p IN LISTS pasturo_packages)
  list(APPEND pasturo_package_files ${MWK_PROGRAM_DIR}/packages/${p}.pkg)
endforeach()
set(pasturo_level_files ${MWK_PROGRAM_DIR}/levels/_b_GameLevel.xml ${MWK_PROGRAM_DIR}/levels/_b_StartLevel.xml
  ${MWK_PROGRAM_DIR}/levels/_b_BigMapLevel.xml)
# The sample content update (scripts/run serves it): packed beside the program folder, since
# the game gets it by download.
set(MWK_CONTENT_UPDATE_DIR ${CMAKE_BINARY_DIR}/content_update CACHE INTERNAL "the sample content update's packs")
list(APPEND pasturo_package_files ${MWK_CONTENT_UPDATE_DIR}/sample_pack.pkg)
add_custom_command(
  OUTPUT ${pasturo_package_files} ${pasturo_level_files}
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE=${PROJECT_SOURCE_DIR}/content -DWORK=${CMAKE_CURRENT_BINARY_DIR}/content
    -DOUT=${MWK_PROGRAM_DIR}/packages -DPACKAGES=${pasturo_package_names}
    -DUPDATE_OUT=${MWK_CONTENT_UPDATE_DIR} -DUPDATE_PACKAGES=sample_pack
    -DPKGPACKER=$<TARGET_FILE:pkgpacker> -DFONTMAKER=$<TARGET_FILE:fontmaker> -DPICGEN=$<TARGET_FILE:picgen>
    -DFONT=${MWK_SAMPLE_FONT}
    -DLEVELPACK=$<TARGET_FILE:levelpack> -DLEVELS=${MWK_PROGRAM_DIR}/levels -DTONEGEN=$<TARGET_FILE:tonegen>
    -DWEBMGEN=$<TARGET_FILE:webmgen>
    -P ${PROJECT_SOURCE_DIR}/cmake/BuildContent.cmake
  DEPENDS ${pasturo_content_files} ${PROJECT_SOURCE_DIR}/cmake/BuildContent.cmake pkgpacker fontmaker picgen
    levelpack tonegen webmgen
  COMMENT "Building the game's packages from content/")
list(APPEND pasturo_content_outputs ${pasturo_package_files} ${pasturo_level_files})

add_custom_target(pasturo_content DEPENDS ${pasturo_content_outputs})
add_dependencies(pasturo pasturo_content)

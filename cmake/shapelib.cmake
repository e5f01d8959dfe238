# shapelib, which the host stand-in's dBASE services and the simulator read
# korvane.dbf with: SHAPELIB_INCLUDE_DIR and SHAPELIB_LIBRARY. The system's
# library (libshp-dev), or, in the fuzz build, the dBASE part of the same
# version compiled here from its source (scripts/shapelib-source.sh unpacks
# it) with coverage and the sanitizers, so that the fuzz targets that load
# tables are guided and checked inside the parser too.
if(NOT KORVANE_FUZZ)
  find_path(SHAPELIB_INCLUDE_DIR shapefil.h REQUIRED)
  find_library(SHAPELIB_LIBRARY shp REQUIRED)
  return()
endif()

set(KORVANE_SHAPELIB_SOURCE /usr/local/src/korvane/shapelib CACHE PATH
  "shapelib's source, unpacked by scripts/shapelib-source.sh")
if(NOT EXISTS ${KORVANE_SHAPELIB_SOURCE}/dbfopen.c)
  message(FATAL_ERROR "no shapelib source in ${KORVANE_SHAPELIB_SOURCE}: run scripts/setup.sh "
    "(or scripts/shapelib-source.sh DIR and -DKORVANE_SHAPELIB_SOURCE=DIR)")
endif()
add_library(korvane_shapelib STATIC ${KORVANE_SHAPELIB_SOURCE}/dbfopen.c
  ${KORVANE_SHAPELIB_SOURCE}/safileio.c)
target_include_directories(korvane_shapelib PUBLIC ${KORVANE_SHAPELIB_SOURCE})
# Linked into libhostcomm.so as well as into programs.
set_target_properties(korvane_shapelib PROPERTIES POSITION_INDEPENDENT_CODE ON)
# Its own code, built as its own build does: its warnings are not ours.
target_compile_options(korvane_shapelib PRIVATE ${KORVANE_FUZZ_INSTRUMENT} -w)
set(SHAPELIB_INCLUDE_DIR ${KORVANE_SHAPELIB_SOURCE})
set(SHAPELIB_LIBRARY korvane_shapelib)

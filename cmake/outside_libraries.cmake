# Outside libraries as imported targets with one name on both targets:
# tarq::zlib, tarq::png, tarq::jpeg, tarq::tiff, tarq::ogg, tarq::vorbis, tarq::vorbisfile, tarq::vorbisenc,
# tarq::theoradec, tarq::opusfile (over tarq::opus on Windows), tarq::minizip, and on Linux tarq::sdl2, tarq::mpg123,
# tarq::freetype, tarq::fontconfig and tarq::curl.
# Linux takes Debian's -dev packages through pkg-config; Windows links static
# libraries cross-built from Debian's source packages (cmake/cross-build-deps.sh).

if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TARQ_ZLIB REQUIRED IMPORTED_TARGET zlib)
  pkg_check_modules(TARQ_PNG REQUIRED IMPORTED_TARGET libpng)
  pkg_check_modules(TARQ_JPEG REQUIRED IMPORTED_TARGET libjpeg)
  pkg_check_modules(TARQ_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
  pkg_check_modules(TARQ_OGG REQUIRED IMPORTED_TARGET ogg)
  pkg_check_modules(TARQ_VORBIS REQUIRED IMPORTED_TARGET vorbis)
  pkg_check_modules(TARQ_VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
  pkg_check_modules(TARQ_VORBISENC REQUIRED IMPORTED_TARGET vorbisenc)
  pkg_check_modules(TARQ_THEORADEC REQUIRED IMPORTED_TARGET theoradec)
  pkg_check_modules(TARQ_SDL2 REQUIRED IMPORTED_TARGET sdl2)
  pkg_check_modules(TARQ_OPUSFILE REQUIRED IMPORTED_TARGET opusfile)
  pkg_check_modules(TARQ_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
  pkg_check_modules(TARQ_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
  pkg_check_modules(TARQ_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
  pkg_check_modules(TARQ_MINIZIP REQUIRED IMPORTED_TARGET minizip)
  pkg_check_modules(TARQ_CURL REQUIRED IMPORTED_TARGET libcurl)
  foreach(lib ZLIB PNG JPEG TIFF OGG VORBIS VORBISFILE VORBISENC THEORADEC SDL2 OPUSFILE MPG123 FREETYPE FONTCONFIG MINIZIP CURL)
    string(TOLOWER ${lib} name)
    add_library(tarq::${name} INTERFACE IMPORTED)
    target_link_libraries(tarq::${name} INTERFACE PkgConfig::TARQ_${lib})
  endforeach()
  # The window looks for other programs' windows by their X class (a second instance).
  pkg_check_modules(TARQ_X11 REQUIRED IMPORTED_TARGET x11)
  target_link_libraries(tarq::sdl2 INTERFACE PkgConfig::TARQ_X11)
  return()
endif()

set(TARQ_CACHE_DIR "$ENV{TARQ_CACHE_DIR}" CACHE PATH "Cache of cross-built outside libraries")
if(NOT TARQ_CACHE_DIR)
  if(DEFINED ENV{XDG_CACHE_HOME})
    set(TARQ_CACHE_DIR "$ENV{XDG_CACHE_HOME}/tarq")
  else()
    set(TARQ_CACHE_DIR "$ENV{HOME}/.cache/tarq")
  endif()
endif()
file(MAKE_DIRECTORY ${TARQ_CACHE_DIR})

set(TARQ_CROSS_PACKAGES libogg libvorbis libtheora libpng1.6 libjpeg-turbo tiff opus opusfile minizip)
message(STATUS "Cross-building outside libraries (cached in ${TARQ_CACHE_DIR})")
execute_process(
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cross-build-deps.sh ${TARQ_CACHE_DIR} ${TARQ_HOST_TRIPLET} ${TARQ_CROSS_PACKAGES}
  OUTPUT_VARIABLE deps_out
  RESULT_VARIABLE deps_rc
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT deps_rc EQUAL 0)
  message(FATAL_ERROR "cross-building the outside libraries failed")
endif()
string(REGEX REPLACE ".*\n" "" TARQ_CROSS_PREFIX "${deps_out}")
message(STATUS "Outside libraries: ${TARQ_CROSS_PREFIX}")

function(tarq_static_import name file)
  add_library(tarq::${name} STATIC IMPORTED)
  set_target_properties(tarq::${name} PROPERTIES IMPORTED_LOCATION ${file})
  target_include_directories(tarq::${name} INTERFACE ${ARGN})
endfunction()

# The import library libz.dll.a would win over libz.a if asked for by name only.
tarq_static_import(zlib /usr/${TARQ_HOST_TRIPLET}/lib/libz.a /usr/${TARQ_HOST_TRIPLET}/include)
tarq_static_import(png ${TARQ_CROSS_PREFIX}/lib/libpng16.a ${TARQ_CROSS_PREFIX}/include)
target_link_libraries(tarq::png INTERFACE tarq::zlib)
tarq_static_import(jpeg ${TARQ_CROSS_PREFIX}/lib/libjpeg.a ${TARQ_CROSS_PREFIX}/include)
tarq_static_import(tiff ${TARQ_CROSS_PREFIX}/lib/libtiff.a ${TARQ_CROSS_PREFIX}/include)
target_link_libraries(tarq::tiff INTERFACE tarq::zlib)
tarq_static_import(ogg ${TARQ_CROSS_PREFIX}/lib/libogg.a ${TARQ_CROSS_PREFIX}/include)
tarq_static_import(vorbis ${TARQ_CROSS_PREFIX}/lib/libvorbis.a ${TARQ_CROSS_PREFIX}/include)
target_link_libraries(tarq::vorbis INTERFACE tarq::ogg)
tarq_static_import(vorbisfile ${TARQ_CROSS_PREFIX}/lib/libvorbisfile.a ${TARQ_CROSS_PREFIX}/include)
target_link_libraries(tarq::vorbisfile INTERFACE tarq::vorbis)
tarq_static_import(vorbisenc ${TARQ_CROSS_PREFIX}/lib/libvorbisenc.a ${TARQ_CROSS_PREFIX}/include)
target_link_libraries(tarq::vorbisenc INTERFACE tarq::vorbis)
tarq_static_import(theoradec ${TARQ_CROSS_PREFIX}/lib/libtheoradec.a ${TARQ_CROSS_PREFIX}/include)
target_link_libraries(tarq::theoradec INTERFACE tarq::ogg)
tarq_static_import(opus ${TARQ_CROSS_PREFIX}/lib/libopus.a ${TARQ_CROSS_PREFIX}/include/opus)
tarq_static_import(opusfile ${TARQ_CROSS_PREFIX}/lib/libopusfile.a ${TARQ_CROSS_PREFIX}/include/opus)
target_link_libraries(tarq::opusfile INTERFACE tarq::opus tarq::ogg)
tarq_static_import(minizip ${TARQ_CROSS_PREFIX}/lib/libminizip.a ${TARQ_CROSS_PREFIX}/include/minizip)
target_link_libraries(tarq::minizip INTERFACE tarq::zlib)
# opus builds with _FORTIFY_SOURCE; MinGW keeps the checked memcpy in its static libssp.
target_link_libraries(tarq::opus INTERFACE ssp)

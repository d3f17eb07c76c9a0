# The web build's own libraries: giflib, libpng and zlib compiled for
# WebAssembly from Debian's source packages, which scripts/web-sources.sh
# fetches into ZOOMPLAY_WEB_SOURCES; GMP and MPFR from theirs, built by
# their own configure scripts (scripts/web-deep-libs.sh) into
# ZOOMPLAY_WEB_DEEP_LIBS; CLI11 is header-only and comes from the machine.
# Also the flags every object of a web build shares.
enable_language(C)
set(ZOOMPLAY_WEB_SOURCES "" CACHE PATH "Folder with giflib-*, libpng1.6-* and zlib-* sources")
set(ZOOMPLAY_WEB_DEEP_LIBS "" CACHE PATH "GMP and MPFR built for this web build (include/, lib/)")
option(ZOOMPLAY_WEB_THREADS "Build for a cross-origin isolated page, with a pool of workers" OFF)

# Every object of a threaded build must use shared memory and atomics.
if(ZOOMPLAY_WEB_THREADS)
  add_compile_options(-pthread)
  add_link_options(-pthread)
endif()
# Vector instructions for the recorder's kernel; bulk memory for the frame's
# block moves and copies (a threaded build has it anyway).
add_compile_options(-msimd128 -mbulk-memory)
add_link_options(-mbulk-memory)

function(ZoomplayWebSourceDir variable prefix)
  file(GLOB found LIST_DIRECTORIES true "${ZOOMPLAY_WEB_SOURCES}/${prefix}*")
  list(FILTER found EXCLUDE REGEX "\\.(tar|dsc|gz|xz|bz2)")
  if(NOT found)
    message(FATAL_ERROR "no ${prefix} sources in '${ZOOMPLAY_WEB_SOURCES}' (scripts/web.sh fetches them)")
  endif()
  list(GET found 0 dir)
  set(${variable} "${dir}" PARENT_SCOPE)
endfunction()

ZoomplayWebSourceDir(zlibDir zlib-)
ZoomplayWebSourceDir(pngDir libpng1.6-)
ZoomplayWebSourceDir(gifDir giflib-)

add_library(webzlib STATIC)
foreach(name adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil)
  target_sources(webzlib PRIVATE "${zlibDir}/${name}.c")
endforeach()
target_include_directories(webzlib SYSTEM PUBLIC "${zlibDir}")
target_compile_options(webzlib PRIVATE -w)

configure_file("${pngDir}/scripts/pnglibconf.h.prebuilt" "${CMAKE_BINARY_DIR}/webpng/pnglibconf.h" COPYONLY)
add_library(webpng STATIC)
foreach(name png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio pngwrite
             pngwtran pngwutil)
  target_sources(webpng PRIVATE "${pngDir}/${name}.c")
endforeach()
target_include_directories(webpng SYSTEM PUBLIC "${pngDir}" "${CMAKE_BINARY_DIR}/webpng")
target_compile_definitions(webpng PRIVATE PNG_ARM_NEON_OPT=0)
target_compile_options(webpng PRIVATE -w)
target_link_libraries(webpng PUBLIC webzlib)
add_library(PNG::PNG ALIAS webpng)

add_library(webgif STATIC)
foreach(name egif_lib dgif_lib gif_hash gifalloc gif_err openbsd-reallocarray quantize)
  target_sources(webgif PRIVATE "${gifDir}/${name}.c")
endforeach()
target_compile_options(webgif PRIVATE -w)
set(GIF_LIBRARY webgif)
set(GIF_INCLUDE_DIR "${gifDir}")

# CLI11 is headers only; its folder is linked in alone, so that the
# machine's C library headers stay out of the build.
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/webcli")
file(CREATE_LINK /usr/include/CLI "${CMAKE_BINARY_DIR}/webcli/CLI" SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE "${CMAKE_BINARY_DIR}/webcli")

foreach(library gmp mpfr)
  if(NOT EXISTS "${ZOOMPLAY_WEB_DEEP_LIBS}/lib/lib${library}.a")
    message(FATAL_ERROR "no lib${library}.a in '${ZOOMPLAY_WEB_DEEP_LIBS}/lib' (scripts/web.sh builds it)")
  endif()
endforeach()
set(MPFR_INCLUDE_DIR "${ZOOMPLAY_WEB_DEEP_LIBS}/include")
set(MPFR_LIBRARY "${ZOOMPLAY_WEB_DEEP_LIBS}/lib/libmpfr.a")
set(GMP_LIBRARY "${ZOOMPLAY_WEB_DEEP_LIBS}/lib/libgmp.a")

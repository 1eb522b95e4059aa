# Imported targets for the third-party libraries. Everything comes from Debian 12
# packages installed by scripts/bootstrap.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# MuPDF 1.21 on Debian ships only static libraries in /usr/lib, and its
# pkg-config file leaves out harfbuzz, so the link line is spelled out here.
find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
find_library(MUPDF_LIBRARY NAMES libmupdf.a mupdf PATHS /usr/lib REQUIRED)
find_library(MUPDF_THIRD_LIBRARY NAMES libmupdf-third.a mupdf-third PATHS /usr/lib REQUIRED)
pkg_check_modules(MUPDF_DEPS REQUIRED IMPORTED_TARGET harfbuzz freetype2 jbig2dec libopenjp2 libjpeg zlib)
find_library(MUJS_LIBRARY mujs REQUIRED)
find_library(GUMBO_LIBRARY gumbo REQUIRED)
add_library(kestrova_mupdf INTERFACE)
target_include_directories(kestrova_mupdf SYSTEM INTERFACE ${MUPDF_INCLUDE_DIR})
target_link_libraries(kestrova_mupdf INTERFACE
  ${MUPDF_LIBRARY} ${MUPDF_THIRD_LIBRARY} PkgConfig::MUPDF_DEPS ${MUJS_LIBRARY} ${GUMBO_LIBRARY} m)

# The second text engine uses Poppler's own classes (not its small C++
# wrapper): only they can leave out annotations and diagonal text.
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(nlohmann_json 3.10 REQUIRED)

# The verdict stamp: libharu draws the overlay (Debian ships no pkg-config file
# for it) and qpdf merges it onto page 1.
find_path(HPDF_INCLUDE_DIR hpdf.h REQUIRED)
find_library(HPDF_LIBRARY hpdf REQUIRED)
add_library(kestrova_hpdf INTERFACE)
target_include_directories(kestrova_hpdf SYSTEM INTERFACE ${HPDF_INCLUDE_DIR})
target_link_libraries(kestrova_hpdf INTERFACE ${HPDF_LIBRARY})
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
add_library(kestrova_qpdf INTERFACE)
target_link_libraries(kestrova_qpdf INTERFACE PkgConfig::QPDF)
target_compile_definitions(kestrova_qpdf INTERFACE POINTERHOLDER_TRANSITION=4)

if(KESTROVA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
endif()
if(KESTROVA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

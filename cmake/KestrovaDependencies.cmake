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

pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(nlohmann_json 3.10 REQUIRED)

if(KESTROVA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
endif()
if(KESTROVA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

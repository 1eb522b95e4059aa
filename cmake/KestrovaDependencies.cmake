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

# The updater: libcurl (OpenSSL flavour) for HTTPS and OpenSSL's libcrypto for
# SHA-256. libssl is linked too: the updater adds a test's own certificate to
# the store of libcurl's OpenSSL context.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto SSL)

# The check history: SQLite for the per-user file, libpq for a site's
# PostgreSQL server.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)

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

# qpdf 11.3 defines its JSON::JSON_array inside JSON, with a std::vector<JSON>,
# while JSON is still incomplete. In C++20 std::vector's destructor is
# constexpr, and clang rejects that where g++ lets it pass; qpdf 11.4 moved the
# struct behind the class. Clang builds (scripts/fuzz) read a copy of the
# header with that same move; any other header text is used as it is.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_file(QPDF_JSON_HEADER qpdf/JSON.hh PATHS ${QPDF_INCLUDE_DIRS} REQUIRED)
  file(READ ${QPDF_JSON_HEADER} json_header)
  set(json_array_struct [[
    struct JSON_array: public JSON_value
    {
        JSON_array() :
            JSON_value(vt_array)
        {
        }
        virtual ~JSON_array() = default;
        virtual void write(Pipeline*, size_t depth) const;
        std::vector<JSON> elements;
    };
]])
  string(FIND "${json_header}" "${json_array_struct}" at)
  string(FIND "${json_header}" "#endif // JSON_HH" end)
  if(at GREATER_EQUAL 0 AND end GREATER_EQUAL 0)
    string(REPLACE "${json_array_struct}" "    struct JSON_array;\n" json_header "${json_header}")
    string(REPLACE "struct JSON_array: public JSON_value" "struct JSON::JSON_array: public JSON::JSON_value"
           json_array_struct "${json_array_struct}")
    string(REPLACE "#endif // JSON_HH" "${json_array_struct}\n#endif // JSON_HH" json_header "${json_header}")
    # Rewritten only when different, so a new configure recompiles nothing.
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/qpdf-compat/qpdf)
    file(WRITE ${CMAKE_BINARY_DIR}/qpdf-compat/JSON.hh.new "${json_header}")
    file(COPY_FILE ${CMAKE_BINARY_DIR}/qpdf-compat/JSON.hh.new
         ${CMAKE_BINARY_DIR}/qpdf-compat/qpdf/JSON.hh ONLY_IF_DIFFERENT)
    target_include_directories(kestrova_qpdf SYSTEM BEFORE INTERFACE ${CMAKE_BINARY_DIR}/qpdf-compat)
  endif()
endif()

if(KESTROVA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
endif()
if(KESTROVA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The desktop front end: Qt 6 Widgets with SVG, and the icon set's SVG files.
find_package(Qt6 6.2 REQUIRED COMPONENTS Widgets Svg)
find_path(BOOTSTRAP_ICONS_DIR info-circle.svg PATHS /usr/share/bootstrap-icons/svg REQUIRED NO_DEFAULT_PATH)

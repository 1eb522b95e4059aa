# The Windows cross build of the code that needs neither the PDF libraries nor
# Qt: the platform layer (its win/ files), the toolkit-free core modules and
# their tests, which run under Wine (scripts/test-windows). The PDF engines,
# the stamper, the OCR, the history's database clients, the updater's HTTPS
# side and the window stay Linux-only here; scripts/check-windows
# syntax-checks their Windows branches.
#
# Third-party code: PCRE2 built from Debian's source package into
# KESTROVA_PCRE2_PREFIX, nlohmann-json's headers (header-only) and GoogleTest
# from Debian's googletest sources.

set(KESTROVA_PCRE2_PREFIX "${CMAKE_BINARY_DIR}/third_party/pcre2" CACHE PATH
    "Where the MinGW build of PCRE2 is installed")
find_library(KESTROVA_PCRE2_LIBRARY libpcre2-8.a PATHS ${KESTROVA_PCRE2_PREFIX}/lib
             NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(kestrova_pcre2 INTERFACE)
target_include_directories(kestrova_pcre2 SYSTEM INTERFACE ${KESTROVA_PCRE2_PREFIX}/include)
target_link_libraries(kestrova_pcre2 INTERFACE ${KESTROVA_PCRE2_LIBRARY})
target_compile_definitions(kestrova_pcre2 INTERFACE PCRE2_STATIC)

# The Linux headers' folder must not be searched (its C library headers would
# take the place of MinGW's), so nlohmann-json's folder is copied on its own.
find_path(KESTROVA_JSON_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${KESTROVA_JSON_INCLUDE_DIR}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/third_party/include)
add_library(kestrova_json INTERFACE)
target_include_directories(kestrova_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/third_party/include)

set(KESTROVA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian package googletest)")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${KESTROVA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

find_package(Threads REQUIRED)
set(src ${CMAKE_SOURCE_DIR}/src)
configure_file(${src}/core/version.hpp.in ${CMAKE_BINARY_DIR}/generated/core/version.hpp @ONLY)

file(GLOB KESTROVA_PLATFORM_OS_SOURCES CONFIGURE_DEPENDS ${src}/platform/win/*.cpp)
add_library(kestrova_platform STATIC ${src}/platform/known_folders.cpp ${KESTROVA_PLATFORM_OS_SOURCES})
target_include_directories(kestrova_platform PUBLIC ${src})
target_link_libraries(kestrova_platform PUBLIC Threads::Threads winspool gdi32 shell32 ole32 advapi32 bcrypt
                      PRIVATE kestrova_warnings)

# The toolkit-free core: dates and paths, text and UTF-8, expiry (over the
# document model), customers and settings, the atomic writer, the check log,
# and the updater's versions and feed.
add_library(kestrova_core STATIC
  ${src}/core/common/dates.cpp ${src}/core/common/paths.cpp ${src}/core/common/temp_folder.cpp
  ${src}/core/common/verdict.cpp
  ${src}/core/text/regex.cpp ${src}/core/text/utf8.cpp
  ${src}/core/coc_parser/model.cpp ${src}/core/expiry/expiry.cpp
  ${src}/core/customers/customers.cpp ${src}/core/settings/settings.cpp
  ${src}/core/storage/atomic_file.cpp
  ${src}/core/check_log/check_log.cpp
  ${src}/core/updater/feed.cpp)
target_include_directories(kestrova_core PUBLIC ${src} ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(kestrova_core PUBLIC kestrova_platform PRIVATE kestrova_warnings kestrova_pcre2 kestrova_json)

# The test support that runs everywhere: scratch folders and exception checks.
set(tests ${CMAKE_SOURCE_DIR}/tests)
add_library(kestrova_test_support STATIC ${tests}/support/temp_dir.cpp)
target_include_directories(kestrova_test_support PUBLIC ${tests})
target_link_libraries(kestrova_test_support PUBLIC kestrova_core GTest::gtest PRIVATE kestrova_warnings)

# The program the platform tests start, hold locks with and append from.
add_executable(kestrova_test_child ${tests}/platform/child/test_child.cpp)
target_link_libraries(kestrova_test_child PRIVATE kestrova_platform kestrova_warnings)
target_compile_options(kestrova_test_child PRIVATE -municode)
target_link_options(kestrova_test_child PRIVATE -municode)

enable_testing()
# One test executable per module, from the same test files as the Linux build
# where they need nothing Linux-only (a case that does skips itself under
# Windows and says why). A file left out here needs the PDF fixtures, a network
# server or another user.
set(KESTROVA_WINDOWS_TESTS
  "platform:platform/process_test.cpp,platform/files_test.cpp"
  "text:text/regex_test.cpp"
  "expiry:expiry/expiry_test.cpp"
  "customers:customers/customers_test.cpp"
  "settings:settings/settings_test.cpp"
  "storage:storage/atomic_file_test.cpp"
  "check_log:check_log/check_log_writer_test.cpp"
  "updater:updater/feed_test.cpp")
foreach(entry IN LISTS KESTROVA_WINDOWS_TESTS)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 module)
  list(GET parts 1 files)
  string(REPLACE "," ";" files "${files}")
  list(TRANSFORM files PREPEND ${tests}/)
  add_executable(test_${module} ${files})
  target_link_libraries(test_${module} PRIVATE kestrova_test_support kestrova_core GTest::gtest_main
                        kestrova_warnings kestrova_json)
  target_compile_definitions(test_${module} PRIVATE
    KESTROVA_TEST_CHILD="$<TARGET_FILE_NAME:kestrova_test_child>" KESTROVA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(test_${module} kestrova_test_child)
  add_test(NAME windows_${module} COMMAND test_${module})
endforeach()

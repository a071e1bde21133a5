# The Windows build: the platform layer (src/tabula) and quillmoss-cli, with
# the platform layer's tests, cross-built with mingw-w64 (cmake/toolchain-mingw64.cmake,
# scripts/build-windows.sh). Included from the top CMakeLists.txt in place of
# the Linux build.
#
# What is left out, and why:
#   - everything that needs Qt (the desktop programs, src/shell and the
#     subsystems on it, report painting in src/tabula/report/paint, and the
#     CLI commands on them: `script`, `report run`): Debian ships no Qt for
#     Windows;
#   - the tests that start the CLI through sh (they run in the Linux build;
#     tests/windows compares the Windows CLI's output with the Linux one's).
# Dependencies: fmt, CLI11 and nlohmann-json as headers (from the Linux
# packages' include directories, nothing else of /usr/include); pugixml,
# freexl, libzip, libxlsxwriter and SQLite built from Debian's source packages
# (QM_WINDOWS_SOURCES, fetched by `apt-get source` in
# scripts/build-windows.sh) on zlib of libz-mingw-w64-dev; freexl's iconv
# from our Win32 code-page conversions (src/tabula/os/win32); googletest
# from /usr/src/googletest; ODBC from the system's odbc32.

set(QM_WINDOWS_SOURCES "" CACHE PATH "Directory with the unpacked Debian sources of pugixml and freexl")
foreach(name pugixml freexl libzip libxlsxwriter)
  file(GLOB ${name}_dir ${QM_WINDOWS_SOURCES}/${name}-[0-9]*)
  if(NOT ${name}_dir)
    message(FATAL_ERROR "QM_WINDOWS_SOURCES (${QM_WINDOWS_SOURCES}) lacks ${name}-*: run scripts/build-windows.sh")
  endif()
endforeach()

# Windows 7 and later; UTF-8 paths go through the wide-character calls.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX
  _POSIX_THREAD_SAFE_FUNCTIONS  # localtime_r
  _FILE_OFFSET_BITS=64)         # 64-bit off_t: tables past 2 GB
# One self-contained .exe: the compiler's own runtime linked in.
# binmode.o opens every file in binary mode, as the engine's descriptors must be.
add_link_options(-static -static-libgcc -static-libstdc++ /usr/x86_64-w64-mingw32/lib/binmode.o)

# Headers of header-only libraries, taken one directory each from the host.
set(host_headers ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(dir fmt CLI nlohmann)
  if(NOT EXISTS ${host_headers}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(qm_fmt INTERFACE)
target_include_directories(qm_fmt SYSTEM INTERFACE ${host_headers})
target_compile_definitions(qm_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS qm_fmt)
add_library(qm_cli11 INTERFACE)
target_include_directories(qm_cli11 SYSTEM INTERFACE ${host_headers})
add_library(CLI11::CLI11 ALIAS qm_cli11)
add_library(qm_json INTERFACE)
target_include_directories(qm_json SYSTEM INTERFACE ${host_headers})
add_library(nlohmann_json::nlohmann_json ALIAS qm_json)

# libzip and libxlsxwriter from their sources, on zlib of Debian's
# libz-mingw-w64-dev; without encryption or other compressions.
foreach(opt ENABLE_COMMONCRYPTO ENABLE_GNUTLS ENABLE_MBEDTLS ENABLE_OPENSSL ENABLE_WINDOWS_CRYPTO ENABLE_BZIP2
            ENABLE_LZMA ENABLE_ZSTD BUILD_TOOLS BUILD_REGRESS BUILD_EXAMPLES BUILD_DOC BUILD_SHARED_LIBS
            LIBZIP_DO_INSTALL BUILD_TESTS)
  set(${opt} OFF CACHE BOOL "" FORCE)
endforeach()
# zlib linked in (the static library, not the DLL's import library).
set(ZLIB_LIBRARY /usr/x86_64-w64-mingw32/lib/libz.a CACHE FILEPATH "" FORCE)
set(ZLIB_INCLUDE_DIR /usr/x86_64-w64-mingw32/include CACHE PATH "" FORCE)
add_subdirectory(${libzip_dir} ${PROJECT_BINARY_DIR}/libzip EXCLUDE_FROM_ALL)
add_library(PkgConfig::LIBZIP ALIAS zip)
add_subdirectory(${libxlsxwriter_dir} ${PROJECT_BINARY_DIR}/libxlsxwriter EXCLUDE_FROM_ALL)
target_include_directories(xlsxwriter SYSTEM INTERFACE ${libxlsxwriter_dir}/include)
add_library(PkgConfig::XLSXWRITER ALIAS xlsxwriter)

# SQLite in its one-file form, made from Debian's source package by
# scripts/build-windows.sh.
set(sqlite_dir ${QM_WINDOWS_SOURCES}/sqlite3-amalgamation)
if(NOT EXISTS ${sqlite_dir}/sqlite3.c)
  message(FATAL_ERROR "${sqlite_dir}/sqlite3.c is missing: run scripts/build-windows.sh")
endif()
add_library(qm_sqlite3 STATIC ${sqlite_dir}/sqlite3.c)
target_include_directories(qm_sqlite3 SYSTEM PUBLIC ${sqlite_dir})
# The column metadata as Debian's build has it (result columns name their table).
target_compile_definitions(qm_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION
                           SQLITE_ENABLE_COLUMN_METADATA)
target_compile_options(qm_sqlite3 PRIVATE -w -O2)
add_library(PkgConfig::SQLITE3 ALIAS qm_sqlite3)

add_library(qm_pugixml STATIC ${pugixml_dir}/src/pugixml.cpp)
target_include_directories(qm_pugixml SYSTEM PUBLIC ${pugixml_dir}/src)
target_compile_options(qm_pugixml PRIVATE -w)
add_library(pugixml::pugixml ALIAS qm_pugixml)

add_library(qm_odbc INTERFACE)
target_link_libraries(qm_odbc INTERFACE odbc32)
# <sql.h> and friends with the Windows types they need (src/tabula/os/win32/odbc).
include_directories(BEFORE SYSTEM ${PROJECT_SOURCE_DIR}/src/tabula/os/win32/odbc)
add_library(PkgConfig::ODBC ALIAS qm_odbc)

find_package(Threads REQUIRED)

include(cmake/Quillmoss.cmake)

# Platform layer; report painting needs Qt Gui and stays out.
add_subdirectory(src/tabula)

# freexl over our iconv (src/tabula/os/win32/include: iconv.h, localcharset.h).
set(freexl_config ${PROJECT_BINARY_DIR}/freexl-config)
file(WRITE ${freexl_config}/config.h "/* freexl on Windows: nothing to configure */\n#define VERSION \"1.0.6\"\n")
add_library(qm_freexl STATIC ${freexl_dir}/src/freexl.c)
target_include_directories(qm_freexl SYSTEM PUBLIC ${freexl_dir}/headers)
target_include_directories(qm_freexl PRIVATE ${freexl_config} ${PROJECT_SOURCE_DIR}/src/tabula/os/win32/include)
target_compile_options(qm_freexl PRIVATE -w)
target_link_libraries(qm_freexl PRIVATE tabula_os)
add_library(PkgConfig::FREEXL ALIAS qm_freexl)

# Test cases whose expectations hold on Linux only, run there and skipped
# here (the code under them does what Windows wants):
#   - expected paths joined with '/' where the code joins with the native '\';
#   - the real case of a companion file's name (Windows names ignore case, and
#     the name built from the table's is what opens);
#   - symbolic links, which need privileges on Windows;
#   - files read back by the Linux system's python3 (openpyxl, json);
#   - a current directory without a drive (SYS(5) is "" on Linux only);
#   - a program named by a path in another case than the file's (found
#     where names ignore case).
# And what is to be looked into: the language's record and file locks
# (RLOCK, FLOCK, the automatic locks of shared tables) wait for ever under
# wine, where a lock of one handle conflicts with the same process's others.
set(QM_WINDOWS_LINUX_ONLY_CASES
  "tabula_expr_test=Environment/Evaluates.ToExpectedValue/8"
  "tabula_lang_test=LangHost.ModifyOpensTheHostsEditorsOnTheFileNamed:ReportForm.TheStatementBecomesTheRequest:Status.DisplayStatusAndCd:CopyCodePage.TheNewTableTakesTheCodePageAsked:Lang/Programs.OutputAndErrors/table_and_index_functions:DoProgram.AProgramNamedByItsPathKeepsThePathsCase:*lock*:*Lock*"
  "tabula_table_tests=Fixtures.MemoVariants"
  "tabula_cdx_test=CompanionCase.ExistingCompanionsAreFoundWhateverTheirCase"
  "tabula_transfer_tests=XlsxJson.WorkbookReadsBackThroughAnIndependentReader:XlsxJson.JsonAndJsonLinesReadBackThroughPythonsJsonModule"
  "tabula_os_tests=OsTest.WholeFileWritesReplaceAtOnceAndFollowNoPlantedName")
foreach(entry ${QM_WINDOWS_LINUX_ONLY_CASES})
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 test)
  list(GET parts 1 cases)
  set(QM_GTEST_FILTER_${test} "-${cases}")  # read by qm_test()
endforeach()

# The tests of the platform layer, with gtest built from its sources.
if(QM_BUILD_TESTS)
  enable_testing()
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(qm_test_support INTERFACE)
  target_link_libraries(qm_test_support INTERFACE gtest_main gmock)
  file(GLOB test_lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/tabula/*/CMakeLists.txt)
  list(SORT test_lists)
  set(left_out "")
  foreach(list_file ${test_lists})
    get_filename_component(dir ${list_file} DIRECTORY)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    add_subdirectory(${rel})
    # Test files that start, kill or limit processes the POSIX way (fork,
    # waitpid, signals, setrlimit) have no Windows form: left out, and named.
    get_property(targets DIRECTORY ${rel} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(srcs ${t} SOURCES)
      set(kept "")
      foreach(src ${srcs})
        file(READ ${src} text)
        if(text MATCHES "#include <sys/(wait|resource|mman)\\.h>|[^a-z_]fork\\(|::setenv\\(")
          file(RELATIVE_PATH r ${PROJECT_SOURCE_DIR} ${src})
          list(APPEND left_out ${r})
        else()
          list(APPEND kept ${src})
        endif()
      endforeach()
      set_property(TARGET ${t} PROPERTY SOURCES ${kept})
    endforeach()
  endforeach()
  string(REPLACE ";" "\n  " left_out_text "${left_out}")
  message(STATUS "Tests left out of the Windows build (POSIX processes, signals or resource limits):\n  ${left_out_text}")
endif()

# After the tests: their CLI tests through sh are for the Linux build.
add_subdirectory(app/cli)

# quillmoss-cli.exe under wine against the Linux build's quillmoss-cli (given
# by scripts/build-windows.sh when that build is there).
set(QM_LINUX_CLI "" CACHE FILEPATH "The Linux build's quillmoss-cli, for comparing outputs")
if(QM_BUILD_TESTS AND QM_LINUX_CLI AND QM_WINE)
  add_test(NAME windows_cli_matches_linux
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/windows/cli_matches_linux.sh ${QM_LINUX_CLI}
                   $<TARGET_FILE:quillmoss-cli> ${QM_WINE} ${PROJECT_SOURCE_DIR}/tests/fixtures/xbase
                   ${PROJECT_SOURCE_DIR}/tests/tabula/lang/cli ${PROJECT_BINARY_DIR}/tests/windows/cli_work)
  set_tests_properties(windows_cli_matches_linux PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()

# The table engine's code pages over our iconv.
target_include_directories(tabula_table PRIVATE ${PROJECT_SOURCE_DIR}/src/tabula/os/win32/include)
target_link_libraries(tabula_table PUBLIC tabula_os)

# `script` runs on src/script, which needs Qt: left out of the Windows CLI.
get_target_property(cli_sources quillmoss-cli SOURCES)
list(FILTER cli_sources EXCLUDE REGEX "/script_commands\\.cpp$")
set_property(TARGET quillmoss-cli PROPERTY SOURCES ${cli_sources})


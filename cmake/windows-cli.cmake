# vertulan-cli.exe for 64-bit Windows, cross-built with mingw-w64 into
# <build>/windows beside the Linux build when the toolchain is installed
# (scripts/install-deps.sh installs it). VERTULAN_CLI_EXE names the program,
# VERTULAN_WINDOWS_DIR the build folder (tests/windows builds its checks there).
find_program(VERTULAN_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT VERTULAN_MINGW_CXX OR NOT EXISTS /usr/x86_64-w64-mingw32/lib/libz.a)
  message(STATUS "vertulan-cli.exe: no mingw-w64 toolchain with zlib, not built")
  return()
endif()

include(ExternalProject)
set(VERTULAN_WINDOWS_DIR ${PROJECT_BINARY_DIR}/windows)
set(VERTULAN_CLI_EXE ${VERTULAN_WINDOWS_DIR}/src/cli/vertulan-cli.exe)
set(checks)
if(VERTULAN_BUILD_TESTS)
  set(checks --target vertulan_number_text_check vertulan_hold_file)
endif()
ExternalProject_Add(vertulan_cli_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${VERTULAN_WINDOWS_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DVERTULAN_BUILD_GUI=OFF
    -DVERTULAN_BUILD_TESTS=OFF
    -DVERTULAN_BUILD_WINDOWS_CLI=OFF
    -DVERTULAN_BUILD_WINDOWS_CHECKS=${VERTULAN_BUILD_TESTS}
  # A few jobs of its own: it builds while the Linux targets do.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 4 --target vertulan-cli ${checks}
  BUILD_ALWAYS ON  # the inner build sees changed sources itself
  BUILD_BYPRODUCTS ${VERTULAN_CLI_EXE}
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON
)

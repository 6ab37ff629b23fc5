# The Windows build, cross-built with mingw-w64 into <build>/windows beside
# the Linux build when the toolchain is installed (scripts/install-deps.sh
# installs it): vertulan-cli.exe always; with Qt for Windows
# (VERTULAN_WINDOWS_QT, the folder scripts/build-qt-windows.sh prints, which
# `make windows` passes) also the window vertulan.exe, its printing module,
# the window's Qt Test programs, and the portable zip and the installer.
# VERTULAN_CLI_EXE names the CLI, VERTULAN_WINDOWS_DIR the build folder
# (tests/windows runs its programs from there).
set(VERTULAN_WINDOWS_QT "" CACHE PATH "Qt for Windows (scripts/build-qt-windows.sh); empty: vertulan-cli.exe only")
find_program(VERTULAN_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT VERTULAN_MINGW_CXX OR NOT EXISTS /usr/x86_64-w64-mingw32/lib/libz.a)
  message(STATUS "vertulan-cli.exe: no mingw-w64 toolchain with zlib, not built")
  return()
endif()

include(ExternalProject)
set(VERTULAN_WINDOWS_DIR ${PROJECT_BINARY_DIR}/windows)
set(VERTULAN_CLI_EXE ${VERTULAN_WINDOWS_DIR}/src/cli/vertulan-cli.exe)
set(args
  -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
  -DCMAKE_BUILD_TYPE=Release
  -DVERTULAN_BUILD_WINDOWS_CLI=OFF
  -DVERTULAN_BUILD_WINDOWS_CHECKS=${VERTULAN_BUILD_TESTS})
set(depends)
if(VERTULAN_WINDOWS_QT AND VERTULAN_BUILD_GUI)
  if(NOT EXISTS ${VERTULAN_WINDOWS_QT}/lib/cmake/Qt6/Qt6Config.cmake)
    message(FATAL_ERROR "VERTULAN_WINDOWS_QT=${VERTULAN_WINDOWS_QT} holds no Qt (scripts/build-qt-windows.sh)")
  endif()
  set(VERTULAN_WINDOWS_GUI ON)
  list(APPEND args
    -DVERTULAN_BUILD_GUI=ON
    -DVERTULAN_BUILD_TESTS=${VERTULAN_BUILD_TESTS}
    -DVERTULAN_WINDOWS_QT=${VERTULAN_WINDOWS_QT}
    -DVERTULAN_HOST_ICON_TOOL=$<TARGET_FILE:vertulan_icon_tool>)
  set(depends DEPENDS vertulan_icon_tool)
  # Everything, the zip and the installer included.
  set(targets)
else()
  set(VERTULAN_WINDOWS_GUI OFF)
  list(APPEND args -DVERTULAN_BUILD_GUI=OFF -DVERTULAN_BUILD_TESTS=OFF)
  set(targets --target vertulan-cli)
  if(VERTULAN_BUILD_TESTS)
    list(APPEND targets vertulan_number_text_check vertulan_hold_file vertulan_signal_values)
  endif()
endif()
ExternalProject_Add(vertulan_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${VERTULAN_WINDOWS_DIR}
  CMAKE_ARGS ${args}
  ${depends}
  # A few jobs of its own: it builds while the Linux targets do.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 6 ${targets}
  BUILD_ALWAYS ON  # the inner build sees changed sources itself
  BUILD_BYPRODUCTS ${VERTULAN_CLI_EXE}
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON
)

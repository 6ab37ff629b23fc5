# Cross-build for 64-bit Windows with Debian's mingw-w64 toolchain
# (g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev):
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DVERTULAN_BUILD_GUI=OFF -DVERTULAN_BUILD_TESTS=OFF
#   cmake --build build-win --target vertulan-cli
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VERTULAN_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix flavour: std::thread over winpthreads, which the CRC's parallel read uses.
set(CMAKE_C_COMPILER ${VERTULAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VERTULAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VERTULAN_MINGW_TRIPLE}-windres)

# Qt for Windows (scripts/build-qt-windows.sh), when the window is built too;
# its host tools (moc, rcc, uic) are the machine's own.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VERTULAN_WINDOWS_QT)
set(CMAKE_FIND_ROOT_PATH /usr/${VERTULAN_MINGW_TRIPLE} ${VERTULAN_WINDOWS_QT})
if(VERTULAN_WINDOWS_QT)
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
  list(APPEND CMAKE_PREFIX_PATH ${VERTULAN_WINDOWS_QT})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib linked in (libz.a, not the import library of zlib1.dll). The programs
# without Qt link the toolchain's own runtime in too (VERTULAN_STANDALONE_EXE),
# so they import nothing but Windows' DLLs; the window shares the runtime DLLs
# with Qt's own.
set(ZLIB_USE_STATIC_LIBS ON)
set(VERTULAN_STANDALONE_EXE -static)

# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix-threads flavour, which
# has std::thread and std::mutex). Used by tamsel.exe (`make windows`), by the libraries
# scripts/windows-deps.sh builds for it, and by the Windows cross-check in tests/windows.
# -DTAMSEL_WINDOWS_PREFIX=<dir> (or the environment variable of that name) names the folder of
# those libraries: CMake and pkg-config then look there and in mingw's own folder, never at
# the build machine's libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)

if(NOT TAMSEL_WINDOWS_PREFIX AND DEFINED ENV{TAMSEL_WINDOWS_PREFIX})
  set(TAMSEL_WINDOWS_PREFIX "$ENV{TAMSEL_WINDOWS_PREFIX}")
endif()
# try_compile projects read this file again; hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAMSEL_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
if(TAMSEL_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${TAMSEL_WINDOWS_PREFIX}")
  # Only the prefix's .pc files: the build machine's would hand out Linux libraries.
  set(ENV{PKG_CONFIG_LIBDIR} "${TAMSEL_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One self-contained executable: no libstdc++/libgcc/winpthread DLLs to find at run time, and
# no export table (static libraries built for DLL use mark their functions for export).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--exclude-all-symbols")

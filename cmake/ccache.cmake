# A compiler cache where one is installed (ccache): a build folder made anew (CI's clean clone,
# the sanitizer builds, a release) then compiles only the files that changed. Paths below the
# source folder are hashed relative to it, so another clone of the same sources hits as well;
# the precompiled headers' rules are ccache's own. The cache lies beside Tamsel's other build
# caches (keep ~/.cache/tamsel between runs).
# Included by the project and by the Windows cross-check's project of tests/windows, whose
# paths are relative to the same root.
get_filename_component(TAMSEL_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
option(TAMSEL_CCACHE "Compile through ccache when it is installed" ON)
find_program(TAMSEL_CCACHE_PROGRAM ccache)
if(TAMSEL_CCACHE AND TAMSEL_CCACHE_PROGRAM)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(TAMSEL_CCACHE_DIR "$ENV{XDG_CACHE_HOME}/tamsel/ccache")
  else()
    set(TAMSEL_CCACHE_DIR "$ENV{HOME}/.cache/tamsel/ccache")
  endif()
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env "CCACHE_DIR=${TAMSEL_CCACHE_DIR}"
    "CCACHE_BASEDIR=${TAMSEL_SOURCE_ROOT}" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=4G
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${TAMSEL_CCACHE_PROGRAM})
endif()

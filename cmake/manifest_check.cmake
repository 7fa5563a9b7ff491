# The check of an embedded manifest at build time: the checker behind `tamsel -check` runs on
# the manifest (and the revision) that a program embeds, and a manifest with errors fails the
# build, so the mistake reaches the maker and never a player's start.

# Like the embed tool, the check runs during the build, so it is built for the machine doing
# the build, from the program's own libraries: natively as a target of this build; when
# cross-compiling, by a project of its own (tools/check_host) that adds the same libraries'
# folders and is built with the build machine's compiler and libraries, so a file added to
# them needs nothing here. That project's build is asked every time and does nothing when no
# source changed; the check waits for the tool's file, which changes only when it is relinked.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(TAMSEL_CHECK_TOOL "${CMAKE_BINARY_DIR}/host/check/tamsel_check_tool")
  ExternalProject_Add(tamsel_check_tool
    SOURCE_DIR "${CMAKE_SOURCE_DIR}/tools/check_host"
    PREFIX "${CMAKE_BINARY_DIR}/host"
    BINARY_DIR "${CMAKE_BINARY_DIR}/host/check"
    # -O1: the tool reads one small file per build, and compiles sooner.
    CMAKE_ARGS "-DCMAKE_CXX_COMPILER=${TAMSEL_HOST_CXX}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1
    # The same compiler cache as this build (a list, which only the cache arguments carry).
    CMAKE_CACHE_ARGS "-DCMAKE_CXX_COMPILER_LAUNCHER:STRING=${CMAKE_CXX_COMPILER_LAUNCHER}"
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS "${TAMSEL_CHECK_TOOL}")
else()
  add_executable(tamsel_check_tool ${CMAKE_SOURCE_DIR}/tools/check_manifest.cpp)
  target_link_libraries(tamsel_check_tool PRIVATE tamsel_check)
  set(TAMSEL_CHECK_TOOL "$<TARGET_FILE:tamsel_check_tool>")
endif()

# tamsel_check_manifest(<program> <manifest> <commit>): <program> is built only once its
# manifest and commit pass the check; warnings are printed and do not stop the build.
function(tamsel_check_manifest program manifest commit)
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${program}_manifest.checked")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND "${TAMSEL_CHECK_TOOL}" "${manifest}" "${commit}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS tamsel_check_tool "${TAMSEL_CHECK_TOOL}" "${manifest}"
    COMMENT "Checking the manifest ${manifest}" VERBATIM)
  add_custom_target(${program}_manifest_check DEPENDS "${stamp}")
  add_dependencies(${program}_project ${program}_manifest_check)
endfunction()

# The check of an embedded manifest at build time: the checker behind `tamsel -check` runs on
# the manifest (and the revision) that a program embeds, and a manifest with errors fails the
# build, so the mistake reaches the maker and never a player's start.

# Like the embed tool, the check runs during the build, so it is built for the machine doing
# the build: from the program's own libraries natively, with the build machine's compiler
# from the few sources it needs when cross-compiling.
if(CMAKE_CROSSCOMPILING)
  set(TAMSEL_CHECK_TOOL "${CMAKE_BINARY_DIR}/host/tamsel_check_tool")
  set(src "${CMAKE_SOURCE_DIR}/src")
  set(check_sources
    "${CMAKE_SOURCE_DIR}/tools/check_manifest.cpp" "${src}/check/check.cpp"
    "${src}/manifest/manifest.cpp" "${src}/manifest/json_read.cpp" "${src}/manifest/repo.cpp"
    "${src}/detect/pattern.cpp" "${src}/base/text.cpp" "${src}/base/paths.cpp"
    "${src}/base/os_posix.cpp" "${src}/base/files_posix.cpp")
  add_custom_command(OUTPUT "${TAMSEL_CHECK_TOOL}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/host"
    COMMAND "${TAMSEL_HOST_CXX}" -std=c++20 -O1 -I "${src}" -o "${TAMSEL_CHECK_TOOL}" ${check_sources}
            -lfmt -lutf8proc -pthread
    DEPENDS ${check_sources}
    COMMENT "Building the manifest check for the build machine" VERBATIM)
  add_custom_target(tamsel_check_tool DEPENDS "${TAMSEL_CHECK_TOOL}")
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
    DEPENDS tamsel_check_tool "${manifest}"
    COMMENT "Checking the manifest ${manifest}" VERBATIM)
  add_custom_target(${program}_manifest_check DEPENDS "${stamp}")
  add_dependencies(${program}_project ${program}_manifest_check)
endfunction()

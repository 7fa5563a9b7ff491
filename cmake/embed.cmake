# Embedding files into the executable at build time, and the per-executable build values.

add_executable(tamsel_embed_tool ${CMAKE_SOURCE_DIR}/tools/embed.cpp)

# tamsel_embed(<out-var> <symbol> <file>): generates a source file that defines
# `std::string_view tamsel::embedded::<symbol>` holding the bytes of <file>.
function(tamsel_embed out symbol file)
  set(gen "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp")
  add_custom_command(OUTPUT "${gen}"
    COMMAND tamsel_embed_tool "${file}" "${symbol}" "${gen}"
    DEPENDS tamsel_embed_tool "${file}"
    COMMENT "Embedding ${file}" VERBATIM)
  set(${out} "${gen}" PARENT_SCOPE)
endfunction()

# tamsel_project_lib(<target> MANIFEST <file> CATALOG <file> VERSION <v> COMMIT <c> ALL <a>):
# a library with one executable's embedded manifest, catalog and build values. Variants of
# the program (tests build a broken manifest or the all-games mode) differ only in this.
function(tamsel_project_lib target)
  cmake_parse_arguments(P "" "MANIFEST;CATALOG;VERSION;COMMIT;ALL" "" ${ARGN})
  tamsel_embed(manifest_src "${target}_launcher_json" "${P_MANIFEST}")
  tamsel_embed(catalog_src "${target}_catalog_json" "${P_CATALOG}")
  set(TAMSEL_PROJECT_TARGET "${target}")
  set(TAMSEL_BUILD_VERSION "${P_VERSION}")
  set(TAMSEL_BUILD_COMMIT "${P_COMMIT}")
  set(TAMSEL_BUILD_ALL "${P_ALL}")
  configure_file(${CMAKE_SOURCE_DIR}/src/app/buildinfo.cpp.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}_buildinfo.cpp @ONLY)
  add_library(${target} STATIC ${manifest_src} ${catalog_src} ${CMAKE_CURRENT_BINARY_DIR}/${target}_buildinfo.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endfunction()

# tamsel_program(<target> ...same arguments...): a whole Tamsel executable.
function(tamsel_program target)
  tamsel_project_lib(${target}_project ${ARGN})
  add_executable(${target} ${CMAKE_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(${target} PRIVATE tamsel_app ${target}_project)
endfunction()

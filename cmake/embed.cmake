# Embedding files into the executable at build time, and the per-executable build values.

# The embed tool runs during the build, so it is built for the machine doing the build: with
# the project's compiler natively, with the build machine's own C++ compiler when
# cross-compiling (a Windows embed.exe cannot run on Linux).
if(CMAKE_CROSSCOMPILING)
  find_program(TAMSEL_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH
               DOC "The build machine's C++ compiler, for the embed tool")
  if(NOT TAMSEL_HOST_CXX)
    message(FATAL_ERROR "Cross-compiling needs a C++ compiler for the build machine too (Debian: g++)")
  endif()
  set(TAMSEL_EMBED_TOOL "${CMAKE_BINARY_DIR}/host/tamsel_embed_tool")
  add_custom_command(OUTPUT "${TAMSEL_EMBED_TOOL}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/host"
    COMMAND "${TAMSEL_HOST_CXX}" -std=c++17 -O2 -o "${TAMSEL_EMBED_TOOL}" "${CMAKE_CURRENT_LIST_DIR}/../tools/embed.cpp"
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/../tools/embed.cpp"
    COMMENT "Building the embed tool for the build machine" VERBATIM)
  add_custom_target(tamsel_embed_tool DEPENDS "${TAMSEL_EMBED_TOOL}")
else()
  # Beside the folder of this file: the manifest check tool's own project includes it too.
  add_executable(tamsel_embed_tool ${CMAKE_CURRENT_LIST_DIR}/../tools/embed.cpp)
  set(TAMSEL_EMBED_TOOL "$<TARGET_FILE:tamsel_embed_tool>")
endif()

# tamsel_embed(<out-var> <symbol> <file>): generates a source file that defines
# `std::string_view tamsel::embedded::<symbol>` holding the bytes of <file>.
function(tamsel_embed out symbol file)
  set(gen "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp")
  add_custom_command(OUTPUT "${gen}"
    COMMAND "${TAMSEL_EMBED_TOOL}" "${file}" "${symbol}" "${gen}"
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
  # Object files, not an archive: every layer may ask for the build values, and objects are
  # linked whatever the order of the archives on the link line.
  add_library(${target} OBJECT ${manifest_src} ${catalog_src} ${CMAKE_CURRENT_BINARY_DIR}/${target}_buildinfo.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endfunction()

# tamsel_program(<target> ...same arguments...): a whole Tamsel executable.
function(tamsel_program target)
  tamsel_project_lib(${target}_project ${ARGN})
  # The entry's platform half (command line, console) goes with the entry alone.
  if(WIN32)
    set(args ${CMAKE_SOURCE_DIR}/src/start/args_windows.cpp)
  else()
    set(args ${CMAKE_SOURCE_DIR}/src/start/args_posix.cpp)
  endif()
  add_executable(${target} ${CMAKE_SOURCE_DIR}/src/start/main.cpp ${args})
  target_link_libraries(${target} PRIVATE tamsel_start ${target}_project)
endfunction()

# The portable Linux build (make portable): every library linked statically, from Debian's own
# static libraries and from the few that scripts/portable-deps.sh builds from Debian's sources
# into TAMSEL_PORTABLE_PREFIX. Only glibc stays shared, and what SDL loads at run time (X11,
# Wayland, libdecor, GL) comes from the player's system.
#
# tamsel_portable_find(): before the libraries are looked up. tamsel_portable_link(): after the
# targets exist, turns their link lines into one static group.

set(TAMSEL_PORTABLE_PREFIX "" CACHE PATH "Prefix with the static libraries built by scripts/portable-deps.sh")

macro(tamsel_portable_find)
  if(NOT EXISTS "${TAMSEL_PORTABLE_PREFIX}/.complete")
    message(FATAL_ERROR "TAMSEL_PORTABLE_PREFIX must name a prefix made by scripts/portable-deps.sh (make portable does)")
  endif()
  list(PREPEND CMAKE_PREFIX_PATH "${TAMSEL_PORTABLE_PREFIX}")
  set(ENV{PKG_CONFIG_PATH} "${TAMSEL_PORTABLE_PREFIX}/lib/pkgconfig:$ENV{PKG_CONFIG_PATH}")
  # With --static pkg-config names the private libraries too, and with only .a allowed every
  # name resolves to a static library where one exists.
  set(PKG_CONFIG_ARGN --static)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endmacro()

# Libraries that must never be linked into the program: glibc's own and the compiler's (linked
# as usual; curl's .pc names them), and the
# display and GLib libraries that Debian's cairo.pc names for its X11 back ends, which Tamsel
# does not use; were anything to need them, the link would fail instead of quietly pinning them.
set(_portable_glibc c m dl pthread rt resolv util gcc gcc_s)
set(_portable_never X11 X11-xcb xcb xcb-shm xcb-render Xau Xdmcp Xrender Xext glib-2.0 gobject-2.0 gio-2.0 pcre2-8 ffi)

function(tamsel_portable_link)
  # The program's layers look up libpng and Xlib themselves; found here first, their targets
  # exist before, and the layers' own look-ups leave them as they are set below.
  pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  set(static "")
  foreach(t CAIRO FREETYPE HARFBUZZ SDL2 PNG CURL ZIP RE2 UTF8PROC)
    # pkg-config's own paths to .a files (curl's .pc has them) arrive as link options, which
    # would stand before the libraries that need them: they join the group too.
    get_target_property(items PkgConfig::${t} INTERFACE_LINK_LIBRARIES)
    get_target_property(options PkgConfig::${t} INTERFACE_LINK_OPTIONS)
    if(NOT items)
      set(items "")
    endif()
    if(NOT options)
      set(options "")
    endif()
    set(kept_options "")
    foreach(item IN LISTS items options)
      if(item MATCHES "/lib([^/]+)\\.a$")
        set(name "${CMAKE_MATCH_1}")
        if(name IN_LIST _portable_glibc OR name IN_LIST _portable_never)
          continue()
        endif()
        list(APPEND static "${item}")
      elseif(item MATCHES "\\.so")
        message(FATAL_ERROR "portable build: ${t} resolved to a shared library: ${item}")
      elseif(item IN_LIST options AND NOT item MATCHES "^-l")
        list(APPEND kept_options "${item}")
      endif()
    endforeach()
    set_property(TARGET PkgConfig::${t} PROPERTY INTERFACE_LINK_OPTIONS "${kept_options}")
  endforeach()
  list(REMOVE_DUPLICATES static)
  add_library(tamsel_portable_static INTERFACE)
  # One rescanned group: the order of the static libraries no longer matters.
  target_link_libraries(tamsel_portable_static INTERFACE "$<LINK_GROUP:RESCAN,${static}>" m dl pthread rt)
  foreach(t CAIRO FREETYPE HARFBUZZ SDL2 PNG CURL ZIP RE2 UTF8PROC)
    set_property(TARGET PkgConfig::${t} PROPERTY INTERFACE_LINK_LIBRARIES tamsel_portable_static)
  endforeach()
  # Xlib's headers only: its few calls go to the libX11 that SDL loads.
  set_property(TARGET PkgConfig::X11 PROPERTY INTERFACE_LINK_LIBRARIES "")
  set_property(TARGET PkgConfig::X11 PROPERTY INTERFACE_LINK_OPTIONS "")
  set_property(TARGET PkgConfig::X11 PROPERTY INTERFACE_SOURCES ${CMAKE_SOURCE_DIR}/packaging/portable/x11_late.cpp)
  # The bundle's licence notices follow this list.
  list(JOIN static "\n" listed)
  file(WRITE ${CMAKE_BINARY_DIR}/portable-static-libs.txt "${listed}\n")
  list(JOIN static "\n  " shown)
  message(STATUS "portable build links statically:\n  ${shown}")
endfunction()

# After the program's target exists: the C++ runtime inside the executable, no symbol of the
# static libraries exported.
function(tamsel_portable_program target)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL -Wl,--as-needed)
endfunction()

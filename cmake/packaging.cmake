# Installation and packages: on Linux the executable, a desktop entry, an icon, AppStream
# metadata, a manual page and the licence notices in the places GNUInstallDirs names, and a
# .deb (with a -dbgsym package for the debug information) that Debian's lintian accepts.
include(GNUInstallDirs)

set(TAMSEL_APP_ID "io.github.mossgrove.Tamsel" CACHE STRING "AppStream id of the program")
set(TAMSEL_HOMEPAGE "https://github.com/Mossgrove/tamsel" CACHE STRING "Tamsel's home page")
set(TAMSEL_SCREENSHOT_BASE "https://raw.githubusercontent.com/Mossgrove/tamsel/v${PROJECT_VERSION}/docs"
    CACHE STRING "Where the screenshots of docs/ are published")
# The date of this release, from packaging/changelog: the manual page and the metadata say it,
# and nothing depends on the day of the build.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX MATCH "[0-9]+ [A-Z][a-z][a-z] [0-9]+" day "${trailer}")
string(REGEX REPLACE "([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+)" "\\1;\\2;\\3" parts "${day}")
list(GET parts 0 d)
list(GET parts 1 mon)
list(GET parts 2 y)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${mon}" m)
math(EXPR m "${m} + 1")
if(m LESS 10)
  set(m "0${m}")
endif()
if(d LESS 10)
  set(d "0${d}")
endif()
set(TAMSEL_RELEASE_DATE "${y}-${m}-${d}")

install(TARGETS tamsel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT WIN32)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/tamsel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/tamsel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  configure_file(${CMAKE_SOURCE_DIR}/packaging/tamsel.metainfo.xml.in
                 ${CMAKE_BINARY_DIR}/packaging/${TAMSEL_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${TAMSEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # Licence notices: Tamsel's own, then the embedded fonts' as Debian ships them.
  configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
  foreach(font fonts-noto-core fonts-jetbrains-mono)
    set(notice /usr/share/doc/${font}/copyright)
    if(EXISTS ${notice})
      file(READ ${notice} text)
      file(APPEND ${CMAKE_BINARY_DIR}/packaging/copyright "\n== ${font} ==\n\n${text}")
    else()
      message(WARNING "${notice} is missing: the package's licence notice will lack the fonts' licence")
    endif()
  endforeach()
  install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

  if(NOT CMAKE_CROSSCOMPILING)
    set(gen ${CMAKE_BINARY_DIR}/packaging)
    add_custom_command(OUTPUT ${gen}/tamsel.1.gz ${gen}/changelog.gz
      COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:tamsel> -DOUT=${gen}/tamsel.1
              -DVERSION=${PROJECT_VERSION} -DDATE=${TAMSEL_RELEASE_DATE} -P ${CMAKE_SOURCE_DIR}/cmake/manpage.cmake
      COMMAND gzip -9nf ${gen}/tamsel.1
      COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${gen}/changelog.gz
      DEPENDS tamsel ${CMAKE_SOURCE_DIR}/cmake/manpage.cmake ${CMAKE_SOURCE_DIR}/packaging/changelog
      COMMENT "Writing the manual page from tamsel -h")
    add_custom_target(tamsel_docs ALL DEPENDS ${gen}/tamsel.1.gz ${gen}/changelog.gz)
    install(FILES ${gen}/tamsel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endif()

# The package's architecture is the build machine's, as dpkg names it.
find_program(DPKG dpkg)
if(DPKG)
  execute_process(COMMAND ${DPKG} --print-architecture OUTPUT_VARIABLE deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(deb_arch)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${deb_arch}")
endif()

set(CPACK_PACKAGE_NAME "tamsel")
set(CPACK_PACKAGE_VENDOR "Mossgrove")
# A port's release gives its .deb the port's version (make release sets it).
set(TAMSEL_PACKAGE_VERSION "${PROJECT_VERSION}" CACHE STRING "Version of the .deb")
set(CPACK_PACKAGE_VERSION "${TAMSEL_PACKAGE_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installer and launcher for recompiled PC ports of games")
set(CPACK_PACKAGE_DESCRIPTION "Tamsel builds recomps, recompiled PC ports of games, on this machine from
the user's own copy of the game. It finds the game, downloads the port's
sources, runs the port's setup while showing its progress, and then offers
Play buttons, desktop shortcuts and the build folder. The game folder is
only ever read; nothing of the game is downloaded or shared.")
set(CPACK_PACKAGE_CONTACT "Mossgrove <tamsel@mossgrove.invalid>")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# "utils", not "games": Debian keeps that section for packages with a game in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TAMSEL_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl and libzip are loaded when first needed, not linked (src/net/*_lazy_posix.cpp), so
# the library scan cannot see them. libcurl 7.85 brought the protocol lists the transfers set;
# libzip's bound is the one the scan gave when it was linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0), libzip4 (>= 1.0)")
# libdbus-1 too is loaded at the first build (src/desktop/dbus_linux.cpp); without it builds
# run as before, only without the sleep inhibitor, the dock's progress and notifications.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity | kdialog, xdg-utils, libdbus-1-3")
# The executable stripped, its debug information in tamsel-dbgsym: cpack does both, and only
# when it gets the executable unstripped.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/dbgsym.cmake)
include(CPack)

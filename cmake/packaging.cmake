# Installation and packages: on Linux the executable, a desktop entry and an icon in the usual
# places, and a .deb whose dependencies are worked out from the libraries it links.
include(GNUInstallDirs)

if(NOT WIN32)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/tamsel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/tamsel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

set(CPACK_PACKAGE_NAME "tamsel")
set(CPACK_PACKAGE_VENDOR "Mossgrove")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Installer and launcher for recompiled PC ports of games")
set(CPACK_PACKAGE_CONTACT "Mossgrove <tamsel@mossgrove.invalid>")
set(CPACK_PACKAGE_FILE_NAME "tamsel_${PROJECT_VERSION}_amd64")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_PACKAGE_SECTION "games")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity | kdialog, xdg-utils, bash")
set(CPACK_STRIP_FILES ON)
include(CPack)

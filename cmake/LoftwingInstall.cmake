# What `cmake --install BUILD --prefix P` lays out, and the release archive (CPack) of the
# same layout:
#   P/lib/loftwing/   the program, its two updater programs, loftwing-mac and loftwing.ini:
#                     one folder its user can write, so that the self-update can replace
#                     the programs in it
#   P/bin/            links to loftwing and loftwing-mac
#   P/share/applications/loftwing.desktop, P/share/icons/hicolor/scalable/apps/loftwing.svg
# scripts/install.sh installs this for one user (~/.local) and removes it again.
set(LOFTWING_INSTALL_APPDIR lib/loftwing)

install(TARGETS loftwing loftwing_update_agent loftwing_swapper loftwing-mac
  RUNTIME DESTINATION ${LOFTWING_INSTALL_APPDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/loftwing.svg
  DESTINATION share/icons/hicolor/scalable/apps)
# The configuration, the links and the desktop entry depend on where the install goes,
# which is known only when it runs.
install(CODE "
  set(LOFTWING_INSTALL_APPDIR \"${LOFTWING_INSTALL_APPDIR}\")
  set(LOFTWING_DEFAULT_CONFIG \"${CMAKE_SOURCE_DIR}/config/loftwing.ini\")
  set(LOFTWING_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/data/loftwing.desktop.in\")
  set(LOFTWING_INSTALL_WORK_DIR \"${CMAKE_BINARY_DIR}/install-work\")
")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/LoftwingInstallSteps.cmake)

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME loftwing)
set(CPACK_PACKAGE_VENDOR Loftwing)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Publishes the postal-code database over FTP")
set(CPACK_PACKAGE_FILE_NAME "loftwing-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES TRUE)
# The archive unpacks into any prefix: its desktop entry starts `loftwing` from PATH.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/LoftwingCPackProject.cmake)
include(CPack)

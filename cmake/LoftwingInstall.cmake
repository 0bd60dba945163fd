# What `cmake --install BUILD --prefix P` lays out, and the release archive (CPack) of the
# same layout:
#   P/lib/loftwing/   the program, its two updater programs, loftwing-mac and loftwing.ini:
#                     one folder its user can write, so that the self-update can replace
#                     the programs in it
#   P/bin/            links to loftwing and loftwing-mac
#   P/share/applications/loftwing.desktop, P/share/icons/hicolor/scalable/apps/loftwing.svg
#   P/share/man/man1/loftwing.1.gz (and loftwing-mac.1.gz, a link to it)
# scripts/install.sh installs this for one user (~/.local) and removes it again.
#
# The Debian package (`cpack -G DEB` in the build folder) lays out the same tree under /usr,
# except that the configuration is /etc/loftwing/loftwing.ini (a conffile) and a marker
# file "installed-by-package" beside the program tells it that the package manager, not its
# own self-update, keeps it current. It adds the AppStream metainfo, the Debian copyright
# and changelog files, and a prerm script (packaging/).
set(LOFTWING_INSTALL_APPDIR lib/loftwing)

install(TARGETS loftwing loftwing_update_agent loftwing_swapper loftwing-mac
  RUNTIME DESTINATION ${LOFTWING_INSTALL_APPDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/loftwing.svg
  DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${LOFTWING_MAN_PAGE} DESTINATION share/man/man1)
# The configuration, the links and the desktop entry depend on where the install goes,
# which is known only when it runs.
install(CODE "
  set(LOFTWING_INSTALL_APPDIR \"${LOFTWING_INSTALL_APPDIR}\")
  set(LOFTWING_DEFAULT_CONFIG \"${CMAKE_SOURCE_DIR}/config/loftwing.ini\")
  set(LOFTWING_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/data/loftwing.desktop.in\")
  set(LOFTWING_INSTALL_WORK_DIR \"${CMAKE_BINARY_DIR}/install-work\")
  set(LOFTWING_PACKAGE_FILES \"${CMAKE_BINARY_DIR}/package-files\")
")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/LoftwingInstallSteps.cmake)

# Files only the Debian package installs, made here so that they carry this version.
set(LOFTWING_PACKAGE_MAINTAINER "Loftwing maintainers <loftwing@example.com>" CACHE STRING
  "Maintainer named by the Debian package")
execute_process(COMMAND date -u -R -d "${LOFTWING_RELEASE_DATE} 12:00"
  OUTPUT_VARIABLE LOFTWING_PACKAGE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/package-files/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/loftwing.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/package-files/kr.loftwing.loftwing.metainfo.xml @ONLY)
file(COPY ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_SOURCE_DIR}/config/loftwing.ini
  DESTINATION ${CMAKE_BINARY_DIR}/package-files)

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME loftwing)
set(CPACK_PACKAGE_VENDOR Loftwing)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Publishes the postal-code database over FTP")
set(CPACK_PACKAGE_FILE_NAME "loftwing-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES TRUE)
# Packages are made inside the build folder, wherever cpack runs.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})

# The Debian package: `cpack -G DEB` gives loftwing_<version>_<arch>.deb. Its library
# dependencies come from the programs (dpkg-shlibdeps); what Qt loads at run time does not
# show there: the platform plugins that open windows, Korean glyphs, Qt's own texts in
# Korean, and xdg-open for the folder button.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The keyring library is loaded at run time (so shlibdeps cannot see it); without it the
# remembered password stays in the settings file, as on a machine without a keyring.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-nanum, qt6-translations-l10n, xdg-utils, libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LOFTWING_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The first line of the description is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Loftwing uploads the prepared postal-code database archives (dbPost_*.zip) to
the company's FTP server, keeps the previously published archives in a backup
folder, swaps the new ones in and publishes the version date. An operator signs
in with the company account on a registered PC; the command loftwing publish
runs the same upload without a window, for example from cron.
.
The package manager keeps this installation current: it does not update itself.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/conffiles ${CMAKE_SOURCE_DIR}/packaging/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The archive unpacks into any prefix: its desktop entry starts `loftwing` from PATH.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/LoftwingCPackProject.cmake)
include(CPack)

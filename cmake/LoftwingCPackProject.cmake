# Read by cpack before it runs the install: the archive's tree is relocatable, so the
# install steps must not write the staging folder's path into the desktop entry.
set(ENV{LOFTWING_RELOCATABLE_INSTALL} 1)

# The Debian package installs into /usr and /etc of the system: the install steps see the
# package's real paths (DESTDIR holds the staging folder) and lay out the package's files.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(ENV{LOFTWING_PACKAGE_INSTALL} 1)
else()
  unset(ENV{LOFTWING_PACKAGE_INSTALL})
endif()

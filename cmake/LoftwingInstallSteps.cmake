# Install-time steps of cmake/LoftwingInstall.cmake; runs inside `cmake --install` and
# cpack with CMAKE_INSTALL_PREFIX (and DESTDIR) of that install.
get_filename_component(_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(_appdir "${_prefix}/${LOFTWING_INSTALL_APPDIR}")
set(_staged "$ENV{DESTDIR}")

# The configuration: an operator's edited loftwing.ini survives a reinstall or an upgrade.
# The package's lives in /etc, where dpkg keeps an edited one as a conffile.
if("$ENV{LOFTWING_PACKAGE_INSTALL}")
  file(INSTALL "${LOFTWING_PACKAGE_FILES}/loftwing.ini" DESTINATION /etc/loftwing
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # Read by the program: it leaves its updates to the package manager, and reads /etc.
  file(WRITE "${LOFTWING_INSTALL_WORK_DIR}/installed-by-package"
    "Installed by the Debian package loftwing: the package manager updates this program,\n"
    "and its configuration is /etc/loftwing/loftwing.ini.\n")
  file(INSTALL "${LOFTWING_INSTALL_WORK_DIR}/installed-by-package" DESTINATION "${_appdir}"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(INSTALL "${LOFTWING_PACKAGE_FILES}/kr.loftwing.loftwing.metainfo.xml"
    DESTINATION "${_prefix}/share/metainfo" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(INSTALL "${LOFTWING_PACKAGE_FILES}/copyright" DESTINATION "${_prefix}/share/doc/loftwing"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND gzip -9 -n -c "${LOFTWING_PACKAGE_FILES}/changelog"
    OUTPUT_FILE "${LOFTWING_INSTALL_WORK_DIR}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
  file(INSTALL "${LOFTWING_INSTALL_WORK_DIR}/changelog.gz" DESTINATION "${_prefix}/share/doc/loftwing"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
elseif(EXISTS "${_staged}${_appdir}/loftwing.ini")
  message(STATUS "Keeping the configuration: ${_staged}${_appdir}/loftwing.ini")
else()
  file(INSTALL "${LOFTWING_DEFAULT_CONFIG}" DESTINATION "${_appdir}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# bin/ links into the program folder; the program finds its siblings and configuration
# through its real path, so it runs the same from either place.
file(MAKE_DIRECTORY "${_staged}${_prefix}/bin")
foreach(_program loftwing loftwing-mac)
  set(_link "${_staged}${_prefix}/bin/${_program}")
  message(STATUS "Installing: ${_link}")
  file(REMOVE "${_link}")
  file(CREATE_LINK "../${LOFTWING_INSTALL_APPDIR}/${_program}" "${_link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_link}")
endforeach()

# loftwing-mac is described in loftwing's man page.
set(_link "${_staged}${_prefix}/share/man/man1/loftwing-mac.1.gz")
message(STATUS "Installing: ${_link}")
file(REMOVE "${_link}")
file(CREATE_LINK "loftwing.1.gz" "${_link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_link}")

# The desktop entry names the installed program by its absolute path, quoted by the
# desktop entry format's rules where the path needs it, so that the menu finds it even
# when bin/ is not on PATH.
if("$ENV{LOFTWING_RELOCATABLE_INSTALL}")
  set(LOFTWING_DESKTOP_EXEC loftwing)
else()
  set(_exec "${_appdir}/loftwing")
  if(_exec MATCHES "[\n\r]")
    message(FATAL_ERROR "The install folder's name holds a line break: ${_appdir}")
  endif()
  if(_exec MATCHES "^[A-Za-z0-9/._+,:@=-]+$")
    set(LOFTWING_DESKTOP_EXEC "${_exec}")
  else()
    # Inside quotes, ", `, $ and \ take a backslash; every backslash is then doubled
    # once more for the entry's string escapes, and % is doubled for the field codes.
    string(REPLACE "\\" "\\\\\\\\" _exec "${_exec}")
    string(REPLACE "\"" "\\\\\"" _exec "${_exec}")
    string(REPLACE "`" "\\\\`" _exec "${_exec}")
    string(REPLACE "$" "\\\\$" _exec "${_exec}")
    string(REPLACE "%" "%%" _exec "${_exec}")
    set(LOFTWING_DESKTOP_EXEC "\"${_exec}\"")
  endif()
endif()
configure_file("${LOFTWING_DESKTOP_TEMPLATE}" "${LOFTWING_INSTALL_WORK_DIR}/loftwing.desktop" @ONLY)
file(INSTALL "${LOFTWING_INSTALL_WORK_DIR}/loftwing.desktop" DESTINATION "${_prefix}/share/applications"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

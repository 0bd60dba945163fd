# The man page loftwing(1), made by pandoc from the command line's manual, the same file
# whose parts `loftwing --help` prints. Compressed as Debian's manuals are (gzip -9, no
# name or time stamp, so that the same source gives the same file).
find_program(LOFTWING_PANDOC pandoc)
if(NOT LOFTWING_PANDOC)
  message(FATAL_ERROR "pandoc makes the man page and is missing: apt-get install pandoc "
                      "(scripts/install-deps.sh installs it)")
endif()
set(_manual ${CMAKE_SOURCE_DIR}/docs/command-line.md)
set(LOFTWING_MAN_PAGE ${CMAKE_BINARY_DIR}/man/loftwing.1.gz)
add_custom_command(OUTPUT ${LOFTWING_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND ${LOFTWING_PANDOC} --standalone --from markdown-smart --to man
          --metadata "footer=Loftwing ${PROJECT_VERSION}" --output ${CMAKE_BINARY_DIR}/man/loftwing.1 ${_manual}
  COMMAND gzip -9 -n -f ${CMAKE_BINARY_DIR}/man/loftwing.1
  DEPENDS ${_manual}
  COMMENT "Making the man page loftwing(1)"
  VERBATIM)
add_custom_target(loftwing_man_page ALL DEPENDS ${LOFTWING_MAN_PAGE})

# loftwing_version_block(TARGET MAJOR m MINOR m REVISION r INTERNAL_NAME n
#                        ORIGINAL_FILENAME f DESCRIPTION d)
# Gives an executable its version block in the ELF section ".loftwing_version", made at
# build time from the given version, so that the version reader finds it as it finds a
# Windows executable's version resource.
function(loftwing_version_block target)
  cmake_parse_arguments(V "" "MAJOR;MINOR;REVISION;INTERNAL_NAME;ORIGINAL_FILENAME;DESCRIPTION" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND loftwing_mkversion ${out} ${V_MAJOR} ${V_MINOR} ${V_REVISION}
            ${V_INTERNAL_NAME} ${V_ORIGINAL_FILENAME} ${V_DESCRIPTION}
    DEPENDS loftwing_mkversion
    COMMENT "Version block of ${target}: ${V_MAJOR}.${V_MINOR}.${V_REVISION}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

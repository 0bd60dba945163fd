# Read by cpack before it runs the install: the archive's tree is relocatable, so the
# install steps must not write the staging folder's path into the desktop entry.
set(ENV{LOFTWING_RELOCATABLE_INSTALL} 1)

# One place for the compiler flags that every target of the project carries.
add_library(loftwing_warnings INTERFACE)
target_compile_options(loftwing_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Wunused -Woverloaded-virtual -Wnull-dereference -Wformat=2)
target_compile_definitions(loftwing_warnings INTERFACE
  QT_NO_KEYWORDS)

if(LOFTWING_SANITIZE)
  target_compile_options(loftwing_warnings INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(loftwing_warnings INTERFACE -fsanitize=address,undefined)
endif()

# Language level, warnings, hardening, the linker and compiler caching shared by every target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_C_STANDARD_REQUIRED ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

add_compile_options(-Wall -Wextra -Wpedantic)
if(TAVLEN_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

# The program parses what the network sends (event streams, JSON, the update feed's XML): the
# optimised builds, the ones that ship, get the stack protector, the C library's checked string and
# memory functions (which need optimisation to work), and read-only relocations bound at start.
# Debian's compiler links position-independent executables by default. Debug builds keep the flags
# every other checkout on the machine compiles with, so they share its compiler cache.
set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options("$<${optimised}:-fstack-protector-strong>")
add_compile_definitions("$<${optimised}:_FORTIFY_SOURCE=2>")
add_link_options("$<${optimised}:-Wl,-z,relro,-z,now>")

# Linking is most of a rebuild's time, and most of a clean build's after compiling: lld links
# several times faster than the default linker.
find_program(TAVLEN_LLD ld.lld REQUIRED)
# Its default build id is 8 bytes; crash reports and debug symbol lookups expect the 20 bytes of
# the system's linker.
add_link_options(-fuse-ld=lld LINKER:--build-id=sha1)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# Language level, warnings, hardening, the linker and compiler caching shared by every target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_C_STANDARD_REQUIRED ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# A precompiled header the compiler cannot use costs its whole parse again, silently without
# -Winvalid-pch.
add_compile_options(-Wall -Wextra -Wpedantic -Winvalid-pch)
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
# Once -O2 inlines std::string's copies into their callers, GCC 12 calls them out of bounds (fixed
# in GCC 13): the warning stays, without failing the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options("$<${optimised}:-Wno-error=array-bounds>")
endif()

# Linking is most of a rebuild's time, and most of a clean build's after compiling: lld links
# several times faster than the default linker.
find_program(TAVLEN_LLD ld.lld REQUIRED)
# Its default build id is 8 bytes; crash reports and debug symbol lookups expect the 20 bytes of
# the system's linker.
add_link_options(-fuse-ld=lld LINKER:--build-id=sha1)

# Debug information stays in a .dwo file beside each object, so the linker no longer copies it into
# every test program that links a layer: after a one-file change, relinking is most of the wait.
option(TAVLEN_SPLIT_DEBUG_INFO "Keep debug information out of the linked programs" OFF)
if(TAVLEN_SPLIT_DEBUG_INFO)
  add_compile_options("$<$<CONFIG:Debug>:-gsplit-dwarf>")
  # Beside split debug information GCC 12 writes a name index into every object, whatever the
  # options say. Only an index-building linker reads it and gdb does not: copied into every program
  # it was four fifths of each debug test program and the largest part of its link.
  add_link_options(
    "$<$<CONFIG:Debug>:LINKER:-T,${CMAKE_CURRENT_LIST_DIR}/discard-debug-name-index.ld>")
endif()
# CI reads stack traces but never variables in a debugger: line tables alone cost far less to
# compile and link than full debug information.
option(TAVLEN_LINE_TABLES_ONLY "Keep only line tables as debug information" OFF)
if(TAVLEN_LINE_TABLES_ONLY)
  add_compile_options("$<$<CONFIG:Debug,RelWithDebInfo>:-g1>")
endif()

# GCC collects its garbage whenever its heap has grown by a third over a floor of a few megabytes,
# which a unity file of Qt and the standard library passes hundreds of times. A floor of 512 MB
# costs at most that much more memory per compile and saves about a seventh of its CPU time.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-expand=100 --param=ggc-min-heapsize=524288)
endif()

# A unity build includes source files into one; GCC then takes their types for a header's and warns
# about every coroutine frame that holds a value of a type local to its file.
if(CMAKE_UNITY_BUILD)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# Without this sloppiness ccache refuses every compile that uses a precompiled header, which is
# every compile of the Qt layers. ccache hashes every file a compile reads, each precompiled header
# (well over 100 MB) included, on hits and misses alike: remembering the hash of a file it has
# already read, by inode, size and times, makes a hit several times cheaper.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(ccache_launcher env CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_INODECACHE=true
                          "${CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER ${ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ccache_launcher})
endif()

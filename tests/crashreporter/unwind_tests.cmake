# Tests of stack unwinding: thread states, DWARF call-frame information and expressions, compact
# unwind on the Mach-O fixtures, and the frame cursor walking our own stack.

# The self-capture walks optimised code without frame pointers, in the test and in a library.
set(unwind_optimised_flags -O2 -fomit-frame-pointer)
add_library(crashreporter_unwind_chain SHARED unwind/fixtures/unwind_chain.c)
target_compile_options(crashreporter_unwind_chain PRIVATE ${unwind_optimised_flags})

tavlen_add_test(crashreporter_unwind_test
  SOURCES
    unwind/compact_unwind_entry_test.cpp
    unwind/compact_unwind_test.cpp
    unwind/dwarf_apply_test.cpp
    unwind/dwarf_cfa_test.cpp
    unwind/dwarf_cfi_test.cpp
    unwind/dwarf_expression_test.cpp
    unwind/eh_frame_index_test.cpp
    unwind/frame_cursor_test.cpp
    unwind/self_capture_test.cpp
    unwind/thread_state_test.cpp
  LIBRARIES crashreporter crashreporter_unwind_chain)
# Optimised, it cannot use the test programs' precompiled header.
set_source_files_properties(unwind/self_capture_test.cpp PROPERTIES
  COMPILE_OPTIONS "${unwind_optimised_flags}" SKIP_PRECOMPILE_HEADERS ON)

# Compact-unwind fixtures: Mach-O libraries of frame shapes, with llvm-objdump's reading of
# their unwind tables as the oracle.
set(unwind_fixture_dir "${CMAKE_CURRENT_BINARY_DIR}/unwind_fixtures")
set(unwind_fixtures "")
foreach(arch x86_64 arm64)
  foreach(variant frame frameless)
    set(base "${unwind_fixture_dir}/unwind_shapes_${arch}_${variant}")
    if(variant STREQUAL "frame")
      set(frame_flag -fno-omit-frame-pointer)
    else()
      set(frame_flag -fomit-frame-pointer)
    endif()
    add_custom_command(
      OUTPUT "${base}.dylib" "${base}.unwind" "${base}.nm" "${base}.headers"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${unwind_fixture_dir}"
      COMMAND "${TAVLEN_CLANG14}" -target ${arch}-apple-macos11 -fuse-ld=lld -nostdlib -Wl,-dylib -O2
              -fno-stack-protector ${frame_flag} -o "${base}.dylib"
              "${CMAKE_CURRENT_SOURCE_DIR}/unwind/fixtures/unwind_shapes.c"
      COMMAND "${CMAKE_COMMAND}" -DTOOL=${TAVLEN_LLVM_OBJDUMP} "-DARGS=--unwind-info;${base}.dylib"
              "-DOUT=${base}.unwind" -P "${CMAKE_CURRENT_SOURCE_DIR}/support/run_to_file.cmake"
      COMMAND "${CMAKE_COMMAND}" -DTOOL=${TAVLEN_LLVM_NM} "-DARGS=-p;--defined-only;${base}.dylib"
              "-DOUT=${base}.nm" -P "${CMAKE_CURRENT_SOURCE_DIR}/support/run_to_file.cmake"
      COMMAND "${CMAKE_COMMAND}" -DTOOL=${TAVLEN_LLVM_OBJDUMP} "-DARGS=--macho;--private-headers;${base}.dylib"
              "-DOUT=${base}.headers" -P "${CMAKE_CURRENT_SOURCE_DIR}/support/run_to_file.cmake"
      DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/unwind/fixtures/unwind_shapes.c" support/run_to_file.cmake
      COMMENT "Building compact-unwind fixture ${arch} ${variant}"
      VERBATIM)
    list(APPEND unwind_fixtures "${base}.dylib")
  endforeach()
endforeach()
add_custom_target(crashreporter_unwind_fixtures DEPENDS ${unwind_fixtures})
add_dependencies(crashreporter_unwind_test crashreporter_unwind_fixtures)
target_link_libraries(crashreporter_unwind_test PRIVATE crashreporter_test_support)
target_compile_definitions(crashreporter_unwind_test PRIVATE TAVLEN_UNWIND_FIXTURE_DIR="${unwind_fixture_dir}")

# The image tests' fixtures are read as well.
foreach(arch x86_64 arm64)
  foreach(stem symbols objc_methods)
    set(base "${macho_fixture_dir}/${stem}_${arch}")
    add_custom_command(
      OUTPUT "${base}.unwind"
      COMMAND "${CMAKE_COMMAND}" -DTOOL=${TAVLEN_LLVM_OBJDUMP} "-DARGS=--unwind-info;${base}.dylib"
              "-DOUT=${base}.unwind" -P "${CMAKE_CURRENT_SOURCE_DIR}/support/run_to_file.cmake"
      DEPENDS "${base}.dylib" support/run_to_file.cmake
      VERBATIM)
    list(APPEND unwind_fixtures "${base}.unwind")
  endforeach()
endforeach()
add_custom_target(crashreporter_unwind_listings DEPENDS ${unwind_fixtures})
add_dependencies(crashreporter_unwind_test crashreporter_unwind_listings)
target_compile_definitions(crashreporter_unwind_test PRIVATE TAVLEN_MACHO_FIXTURE_DIR="${macho_fixture_dir}")

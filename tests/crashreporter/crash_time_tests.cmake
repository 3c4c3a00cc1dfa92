# Tests of the crash-time lower layer: memory access, image readers, the image list, symbols.
tavlen_add_test(crashreporter_memory_test
  SOURCES memory/task_memory_test.cpp memory/async_io_test.cpp memory/pipe_probe_test.cpp
  LIBRARIES crashreporter)

# Mach-O fixtures, built for each target at build time; llvm-nm and llvm-objdump write what
# the tests compare the image reader against.
find_program(TAVLEN_CLANG14 clang-14 REQUIRED)
find_program(TAVLEN_LLVM_NM llvm-nm-14 REQUIRED)
find_program(TAVLEN_LLVM_OBJDUMP llvm-objdump-14 REQUIRED)
set(macho_fixture_dir "${CMAKE_CURRENT_BINARY_DIR}/macho_fixtures")
set(macho_fixtures "")
# arm64_32 is the 32-bit Mach-O flavour that this toolchain can still link.
foreach(target x86_64-apple-macos11 arm64-apple-macos11 arm64_32-apple-watchos7)
  string(REGEX REPLACE "-.*" "" arch "${target}")
  string(REGEX MATCH "macos|watchos" runtime "${target}")
  foreach(source symbols.c objc_methods.m)
    get_filename_component(stem "${source}" NAME_WE)
    set(base "${macho_fixture_dir}/${stem}_${arch}")
    set(objc_flags "")
    if(source MATCHES "\\.m$")
      string(REPLACE "macos" "macosx" runtime "${runtime}")
      set(objc_flags -fobjc-runtime=${runtime} -Wl,-undefined,dynamic_lookup)
    endif()
    add_custom_command(
      OUTPUT "${base}.dylib" "${base}.nm" "${base}.headers"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${macho_fixture_dir}"
      COMMAND "${TAVLEN_CLANG14}" -target ${target} -fuse-ld=lld -nostdlib -Wl,-dylib -O1
              ${objc_flags} -o "${base}.dylib" "${CMAKE_CURRENT_SOURCE_DIR}/image/fixtures/${source}"
      COMMAND "${CMAKE_COMMAND}" -DTOOL=${TAVLEN_LLVM_NM} "-DARGS=-p;--defined-only;${base}.dylib"
              "-DOUT=${base}.nm" -P "${CMAKE_CURRENT_SOURCE_DIR}/support/run_to_file.cmake"
      COMMAND "${CMAKE_COMMAND}" -DTOOL=${TAVLEN_LLVM_OBJDUMP} "-DARGS=--macho;--private-headers;${base}.dylib"
              "-DOUT=${base}.headers" -P "${CMAKE_CURRENT_SOURCE_DIR}/support/run_to_file.cmake"
      DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/image/fixtures/${source}" support/run_to_file.cmake
      COMMENT "Building Mach-O fixture ${stem} for ${arch}"
      VERBATIM)
    list(APPEND macho_fixtures "${base}.dylib")
  endforeach()
endforeach()
add_custom_target(crashreporter_macho_fixtures DEPENDS ${macho_fixtures})

add_library(crashreporter_test_support STATIC support/child_environment.cpp support/loaded_macho.cpp
  support/readelf_build_id.cpp support/report_file.cpp)
target_include_directories(crashreporter_test_support PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(crashreporter_test_support PUBLIC crashreporter)

tavlen_add_test(crashreporter_macho_test
  SOURCES image/macho_image_test.cpp
  LIBRARIES crashreporter crashreporter_test_support)
add_dependencies(crashreporter_macho_test crashreporter_macho_fixtures)
target_compile_definitions(crashreporter_macho_test PRIVATE TAVLEN_MACHO_FIXTURE_DIR="${macho_fixture_dir}")

add_library(crashreporter_test_plugin SHARED image/fixtures/plugin.c)
target_link_libraries(crashreporter_test_plugin PRIVATE ${CMAKE_DL_LIBS})
add_library(crashreporter_test_inner_plugin SHARED image/fixtures/inner_plugin.c)
# Stripped like the system's libraries, with its pieces kept in the order written.
add_library(crashreporter_test_symbol_sizes SHARED image/fixtures/symbol_sizes.c)
target_compile_options(crashreporter_test_symbol_sizes PRIVATE -O2 -fno-toplevel-reorder)
target_link_options(crashreporter_test_symbol_sizes PRIVATE -s)
tavlen_add_test(crashreporter_image_list_test
  SOURCES image/image_list_test.cpp image/loaded_images_test.cpp
  LIBRARIES crashreporter crashreporter_test_support crashreporter_test_symbol_sizes)
add_dependencies(crashreporter_image_list_test crashreporter_test_plugin crashreporter_test_inner_plugin)
target_compile_definitions(crashreporter_image_list_test PRIVATE
  TAVLEN_TEST_PLUGIN="$<TARGET_FILE:crashreporter_test_plugin>"
  TAVLEN_TEST_INNER_PLUGIN="$<TARGET_FILE:crashreporter_test_inner_plugin>")

tavlen_add_test(crashreporter_symbols_test
  SOURCES symbols/find_symbol_test.cpp symbols/objc_legacy_test.cpp
  LIBRARIES crashreporter crashreporter_test_support)
add_dependencies(crashreporter_symbols_test crashreporter_macho_fixtures)
target_compile_definitions(crashreporter_symbols_test PRIVATE TAVLEN_MACHO_FIXTURE_DIR="${macho_fixture_dir}")

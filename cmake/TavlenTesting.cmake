# GoogleTest programs. Tests are discovered when ctest runs, not at build time, so that building
# never needs a display.
#
#   tavlen_add_test(name SOURCES ... LIBRARIES ... [QT | DESKTOP] [LABELS ...])
#
# QT runs the tests inside a QApplication on the offscreen platform; DESKTOP runs them inside a
# QApplication on the real X server that scripts/with-desktop.sh provides, and labels them
# "desktop". Without either, the tests get a main without Qt (tests/support/test_main.cpp).
#
# A folder keeps one program per kind: after a change to a layer, every program that links it is
# relinked, and relinking is most of a one-file rebuild. A second call with the same name adds its
# files and libraries to that program; its kind and labels must be the same. ctest runs each
# GoogleTest suite of a program as one test, in a process of its own (cmake/TestSuiteDiscovery.cmake).
#
# Every test is also labelled with its folder under tests/ ("stores", "crashreporter", ...), and
# the target tests-FOLDER builds that folder's test programs: `ctest -L crashreporter` after
# `cmake --build ... --target tests-crashreporter` runs one track without building the others.
#
# With TAVLEN_THREAD_TESTS_ONLY (the tsan preset) the application's test programs are built and
# run only when tavlen_thread_tests (tests/CMakeLists.txt) names them, and then only the tests its
# filter names; the Qt-free tracks' programs are all built and run. The target tests-threads
# builds the application's programs that are named.
option(TAVLEN_THREAD_TESTS_ONLY "Of the application's tests, only those that run its threads" OFF)
if(TAVLEN_THREAD_TESTS_ONLY)
  add_custom_target(tests-threads)
endif()
find_package(GTest REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

# The test programs' shared precompiled headers: this one for the Qt-free tracks' tests,
# tavlen_qt_test_headers (tests/support) for the application's.
set(tavlen_qt_free_test_folders DideDor crashreporter devserver)
tavlen_shared_precompiled_headers(tavlen_test_headers
  LIBRARIES GTest::gmock nlohmann_json::nlohmann_json KINDS STD JSON TEST)

function(tavlen_add_test name)
  cmake_parse_arguments(ARG "QT;DESKTOP" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  if(ARG_DESKTOP)
    set(kind DESKTOP)
  elseif(ARG_QT)
    set(kind QT)
  else()
    set(kind PLAIN)
  endif()
  if(TARGET ${name})
    tavlen_extend_test(${name} ${kind} "${ARG_LABELS}")
  else()
    tavlen_create_test(${name} ${kind} "${ARG_LABELS}")
  endif()
  target_sources(${name} PRIVATE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  tavlen_generate_qt_code_only_if_declared(${name})
  # A unity build compiles each call's files together and apart from the other calls', as when
  # each call made a program of its own: files written apart may reuse a name in their anonymous
  # namespaces, and one translation unit for a whole folder would need more memory than CI has.
  get_target_property(calls ${name} TAVLEN_TEST_CALLS)
  math(EXPR calls "${calls} + 1")
  set_target_properties(${name} PROPERTIES TAVLEN_TEST_CALLS ${calls})
  set_source_files_properties(${ARG_SOURCES} PROPERTIES UNITY_GROUP "${name}-${calls}")
endfunction()

function(tavlen_extend_test name kind labels)
  get_target_property(first_kind ${name} TAVLEN_TEST_KIND)
  get_target_property(first_labels ${name} TAVLEN_TEST_LABELS)
  if(NOT kind STREQUAL first_kind OR NOT "${labels}" STREQUAL "${first_labels}")
    message(FATAL_ERROR "tavlen_add_test(${name}): every call for one program needs the same kind "
                        "(QT, DESKTOP or neither) and the same LABELS")
  endif()
endfunction()

function(tavlen_create_test name kind labels)
  add_executable(${name})
  set_target_properties(${name} PROPERTIES
    TAVLEN_TEST_KIND ${kind} TAVLEN_TEST_LABELS "${labels}" TAVLEN_TEST_CALLS 0
    UNITY_BUILD_MODE GROUP)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "/.*" "" folder "${folder}")
  if(NOT TARGET tests-${folder})
    add_custom_target(tests-${folder})
  endif()
  add_dependencies(tests-${folder} ${name})
  # ctest gives a directory's labels to every test in it, those registered when it runs included.
  get_property(directory_labels DIRECTORY PROPERTY LABELS)
  if(NOT folder IN_LIST directory_labels)
    set_property(DIRECTORY APPEND PROPERTY LABELS ${folder})
  endif()
  set(lock "")
  # Qt compiles its users as position-independent code, so the Qt-free tracks cannot share the Qt
  # programs' precompiled header.
  if(folder IN_LIST tavlen_qt_free_test_folders)
    target_precompile_headers(${name} REUSE_FROM tavlen_test_headers)
  else()
    target_precompile_headers(${name} REUSE_FROM tavlen_qt_test_headers)
  endif()
  if(kind STREQUAL DESKTOP)
    target_link_libraries(${name} PRIVATE tavlen_test_main_desktop)
    list(APPEND labels desktop)
    # Desktop tests share one X server: its keyboard focus, clipboard and key grabs.
    set(lock tavlen_desktop)
  elseif(kind STREQUAL QT)
    target_link_libraries(${name} PRIVATE tavlen_test_main_qt)
  else()
    target_link_libraries(${name} PRIVATE tavlen_test_main_plain)
  endif()
  set(filter "*")
  if(TAVLEN_THREAD_TESTS_ONLY AND NOT folder IN_LIST tavlen_qt_free_test_folders)
    list(FIND tavlen_thread_tests ${name} index)
    if(index EQUAL -1)
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
    math(EXPR index "${index} + 1")
    list(GET tavlen_thread_tests ${index} filter)
    add_dependencies(tests-threads ${name})
  endif()
  tavlen_register_test_suites(${name} "${filter}" "${labels}" "${lock}")
endfunction()

# ctest runs cmake/TestSuiteDiscovery.cmake for the program before it runs any test: it lists the
# program's tests (those the filter names) and registers a test per suite. Each suite may take as
# long as ctest's usual limit for each of its tests.
function(tavlen_register_test_suites name filter labels lock)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(TAVLEN_TEST_PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(TAVLEN_TEST_TARGET [==[${name}]==])
set(TAVLEN_TEST_FILTER [==[${filter}]==])
set(TAVLEN_TEST_LABELS [==[${labels}]==])
set(TAVLEN_TEST_RESOURCE_LOCK [==[${lock}]==])
set(TAVLEN_TEST_SECONDS_EACH 300)
set(TAVLEN_TEST_SUITES_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(TAVLEN_TEST_SETTINGS_FILE [==[${include_file}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/TestSuiteDiscovery.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

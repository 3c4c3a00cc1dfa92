# Run by ctest, not at configure time: registers one test per GoogleTest suite of one program, run
# in one process with the suite's tests named, so that ctest starts a process per suite instead of
# per test. A sanitizer's start and exit (its shadow memory, the leak check) cost more CPU than most
# of the tests they wrap.
#
# Set by the program's include file (tavlen_register_test_suites in TavlenTesting.cmake):
# TAVLEN_TEST_PROGRAM, TAVLEN_TEST_TARGET, TAVLEN_TEST_FILTER, TAVLEN_TEST_LABELS,
# TAVLEN_TEST_RESOURCE_LOCK, TAVLEN_TEST_SUITES_FILE, TAVLEN_TEST_SECONDS_EACH and
# TAVLEN_TEST_SETTINGS_FILE (the include file itself).

if(NOT EXISTS "${TAVLEN_TEST_PROGRAM}")
  # Like a test that failed to build: ctest reports it as not run instead of losing it.
  add_test("${TAVLEN_TEST_TARGET}_NOT_BUILT" "${TAVLEN_TEST_TARGET}_NOT_BUILT")
  return()
endif()

# The list is made again when the program, its settings (a new filter) or this script changed since.
if(NOT EXISTS "${TAVLEN_TEST_SUITES_FILE}"
   OR "${TAVLEN_TEST_PROGRAM}" IS_NEWER_THAN "${TAVLEN_TEST_SUITES_FILE}"
   OR "${TAVLEN_TEST_SETTINGS_FILE}" IS_NEWER_THAN "${TAVLEN_TEST_SUITES_FILE}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${TAVLEN_TEST_SUITES_FILE}")
  execute_process(
    COMMAND "${TAVLEN_TEST_PROGRAM}" --gtest_list_tests "--gtest_filter=${TAVLEN_TEST_FILTER}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TAVLEN_TEST_PROGRAM} failed (${result}):\n${errors}")
  endif()

  # "Suite." on a line of its own, then "  Test" per test; a parameterised suite or test adds
  # "  # ..." after its name.
  set(suites "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "  #.*" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set("tests_of_${suite}" "")
    elseif(line MATCHES "^  ([^ ]+)$")
      list(APPEND "tests_of_${suite}" "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(script "set(TAVLEN_PROGRAM_SUITES [==[${suites}]==])\n")
  foreach(suite IN LISTS suites)
    list(LENGTH "tests_of_${suite}" count)
    math(EXPR seconds "${TAVLEN_TEST_SECONDS_EACH} * ${count}")
    list(JOIN "tests_of_${suite}" ":" filter)
    string(APPEND script
      "add_test([==[${suite}]==] [==[${TAVLEN_TEST_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES LABELS [==[${TAVLEN_TEST_LABELS}]==]"
      " TIMEOUT ${seconds} SKIP_RETURN_CODE 77")
    if(TAVLEN_TEST_RESOURCE_LOCK)
      string(APPEND script " RESOURCE_LOCK [==[${TAVLEN_TEST_RESOURCE_LOCK}]==]")
    endif()
    string(APPEND script ")\n")
  endforeach()
  file(WRITE "${TAVLEN_TEST_SUITES_FILE}" "${script}")
endif()
include("${TAVLEN_TEST_SUITES_FILE}")

# Two programs with a suite of one name would be two tests of that name, which a pattern can no
# longer tell apart.
foreach(suite IN LISTS TAVLEN_PROGRAM_SUITES)
  if(DEFINED "TAVLEN_SUITE_PROGRAM_${suite}")
    message(FATAL_ERROR "The suite ${suite} is in two test programs: "
                        "${TAVLEN_SUITE_PROGRAM_${suite}} and ${TAVLEN_TEST_TARGET}. Rename one, "
                        "or rebuild both if one was built before a suite was renamed.")
  endif()
  set("TAVLEN_SUITE_PROGRAM_${suite}" "${TAVLEN_TEST_TARGET}")
endforeach()

# Declares the CTest tests of one test program, when CTest reads the test
# list: one test per Google Test suite, whose cases run together in one
# process (named after the suite), and one test per case for the suites in
# TRV_CASE_PER_PROCESS, whose cases each need a fresh process (named
# Suite.Case). The list is made again from the program's --gtest_list_tests
# whenever the program or this script is newer than it.
#
# Set by the including file: TRV_TEST_PROGRAM, TRV_TEST_LIST (the generated
# list), TRV_TEST_WORKING_DIRECTORY, TRV_TEST_ENVIRONMENT and
# TRV_CASE_PER_PROCESS.

if(NOT EXISTS "${TRV_TEST_PROGRAM}")
  add_test("${TRV_TEST_PROGRAM}_NOT_BUILT" "${TRV_TEST_PROGRAM}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${TRV_TEST_LIST}"
   OR "${TRV_TEST_PROGRAM}" IS_NEWER_THAN "${TRV_TEST_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${TRV_TEST_LIST}")
  execute_process(
    COMMAND "${TRV_TEST_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${TRV_TEST_WORKING_DIRECTORY}"
    TIMEOUT 120
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TRV_TEST_PROGRAM} --gtest_list_tests failed (${status}):\n${listing}")
  endif()

  # Lines "Suite." open a suite, "  Case" lines name its cases; either may
  # carry a "  # TypeParam = ..." or "  # GetParam() = ..." comment.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " +#.*$" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cases_${suite} "")
    elseif(line MATCHES "^  (.+)$" AND NOT suite STREQUAL "")
      list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(properties
    WORKING_DIRECTORY "[==[${TRV_TEST_WORKING_DIRECTORY}]==]"
    ENVIRONMENT "[==[${TRV_TEST_ENVIRONMENT}]==]"
    SKIP_RETURN_CODE 77)
  list(JOIN properties " " properties)

  set(script "")
  foreach(suite IN LISTS suites)
    list(LENGTH cases_${suite} count)
    list(FIND TRV_CASE_PER_PROCESS "${suite}" own_process)
    if(own_process EQUAL -1)
      # Longer suites start first; the time limit grows with the cases.
      math(EXPR limit "300 * ${count}")
      if(limit GREATER 3000)
        set(limit 3000)
      endif()
      string(APPEND script
        "add_test([==[${suite}]==] [==[${TRV_TEST_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES ${properties} COST ${count} TIMEOUT ${limit})\n")
    else()
      foreach(case IN LISTS cases_${suite})
        if(case MATCHES "^DISABLED_")
          continue()
        endif()
        string(APPEND script
          "add_test([==[${suite}.${case}]==] [==[${TRV_TEST_PROGRAM}]==] [==[--gtest_filter=${suite}.${case}]==])\n"
          "set_tests_properties([==[${suite}.${case}]==] PROPERTIES ${properties})\n")
      endforeach()
    endif()
  endforeach()
  file(WRITE "${TRV_TEST_LIST}" "${script}")
endif()

include("${TRV_TEST_LIST}")

# orv14_add_test(<name> SOURCES ... LIBS ... [QT])
# QT: the test gets a QApplication-aware main and runs on the offscreen platform.
function(orv14_add_test name)
  if(NOT ORV14_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS" ${ARGN})
  orv14_add_test_tool(${name} SOURCES ${T_SOURCES}
    LIBS ${T_LIBS} orv14_testsupport GTest::gtest GTest::gmock)
  if(T_QT)
    target_link_libraries(${name} PRIVATE orv14_testmain_qt Qt6::Test)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    ORV14_SHARED_TESTDATA="${ORV14_SHARED_TESTDATA}"
    ORV14_BIN_DIR="${ORV14_BIN_DIR}"
    ORV14_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Every parametrised row is named by its own name field or file; the printed value would only
  # repeat it, or add bytes that change from run to run.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

# orv14_add_test_tool(<name> SOURCES ... LIBS ...)
# A program the tests run beside them (a helper process, a reader of the forms, an X11 client),
# built with the tests into the tests' folder.
function(orv14_add_test_tool name)
  if(NOT ORV14_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# orv14_fuzz_timeout(<out-var> <seconds>)
# The ctest timeout of a bounded fuzz run of <seconds>: the run time plus a margin for start-up,
# the reading of the seed and work corpora (which grow with every run) and the last inputs, so a
# run of any length that finds nothing passes. The margin is 5 minutes and a tenth of the run.
function(orv14_fuzz_timeout out seconds)
  if(NOT seconds MATCHES "^[0-9]+$" OR seconds EQUAL 0)
    message(FATAL_ERROR "ORV14_FUZZ_SECONDS must be a whole number of seconds above 0, "
      "not '${seconds}'")
  endif()
  math(EXPR timeout "${seconds} + 300 + ${seconds} / 10")
  set(${out} ${timeout} PARENT_SCOPE)
endfunction()

# orv14_add_fuzz_target(<name> SOURCES ... LIBS ... SEEDS ... [OPTIONS ...])
# A libFuzzer target and a short bounded run of it as the test <name>_run. New inputs go to a
# work folder in the build, the SEEDS folders stay untouched, and a crash leaves its input in the
# build's fuzz folder to be turned into a test. OPTIONS are further libFuzzer flags.
function(orv14_add_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;SEEDS;OPTIONS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)

  set(work ${CMAKE_BINARY_DIR}/fuzz/${name}-corpus)
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${name}_run
    COMMAND ${name} -max_total_time=${ORV14_FUZZ_SECONDS} ${F_OPTIONS}
            -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz/${name}- ${work} ${F_SEEDS})
  orv14_fuzz_timeout(timeout ${ORV14_FUZZ_SECONDS})
  set_tests_properties(${name}_run PROPERTIES TIMEOUT ${timeout})
endfunction()

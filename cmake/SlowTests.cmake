# Adds the label "slow" to some of a target's discovered tests, beside the
# labels they have, so that "ctest -LE slow" makes a quick run. Call after
# gtest_discover_tests: ctest reads the labels once it knows the tests.
function(tolvark_slow_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LABELS;TESTS")
  set(labels ${arg_LABELS} slow)
  set(script "")
  foreach(test IN LISTS arg_TESTS)
    string(APPEND script
      "list(FIND ${target}_TESTS [=[${test}]=] found)\n"
      "if(found GREATER -1)\n"
      "  set_tests_properties([=[${test}]=] PROPERTIES LABELS \"${labels}\")\n"
      "endif()\n")
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_slow_tests.cmake)
  file(WRITE ${file} "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

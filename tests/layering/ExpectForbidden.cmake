# Runs the layering check on its fixture tree, whose forbidden includes are
# deliberate, and passes only when the check fails with exactly the expected
# report (file, line and include of each).
execute_process(COMMAND ${CHECK} ${TREE}/src RESULT_VARIABLE result OUTPUT_VARIABLE output)
file(READ ${TREE}/expected.txt expected)
if(NOT result EQUAL 1)
  message(FATAL_ERROR "expected exit code 1, got ${result}\n${output}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "report differs; got:\n${output}\nexpected:\n${expected}")
endif()

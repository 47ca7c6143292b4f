# Runs PROGRAM with MODE on INPUT and fails unless the output is EXPECTED, byte for byte.
# Usage: cmake -DPROGRAM=... -DMODE=-p -DINPUT=... -DEXPECTED=... -DOUTPUT=... -P check_example.cmake
# WRAPPER, if given, is a command put in front of the program (words split at blanks).
separate_arguments(wrapper UNIX_COMMAND "${WRAPPER}")
execute_process(COMMAND ${wrapper} "${PROGRAM}" ${MODE}
                INPUT_FILE "${INPUT}"
                OUTPUT_FILE "${OUTPUT}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${MODE} < ${INPUT} ended with status ${status}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${EXPECTED}" RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${OUTPUT} differs from ${EXPECTED}")
endif()

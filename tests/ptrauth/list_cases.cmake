# list_cases.cmake — writes OUTPUT, the CTest cases of PROGRAM: one per name `PROGRAM --list`
# prints, each run by RUNNER (run_case.sh: `QEMU -cpu max PROGRAM CASE`, with fresh keys until it
# agrees, at most four times), label "ptrauth". A program that cannot be run
# or names no case fails the build.
execute_process(COMMAND ${QEMU} -cpu max ${PROGRAM} --list OUTPUT_VARIABLE listed RESULT_VARIABLE status)
string(STRIP "${listed}" listed)
if(NOT status EQUAL 0 OR listed STREQUAL "")
  message(FATAL_ERROR "${QEMU} -cpu max ${PROGRAM} --list: status ${status}, no cases")
endif()
string(REPLACE "\n" ";" cases "${listed}")
set(text "")
foreach(case ${cases})
  string(APPEND text "add_test([=[ptrauth.${case}]=] sh [=[${RUNNER}]=] [=[${QEMU}]=] [=[${PROGRAM}]=] [=[${case}]=])\n"
                     "set_tests_properties([=[ptrauth.${case}]=] PROPERTIES LABELS ptrauth)\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")

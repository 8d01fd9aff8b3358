# How every test of the suite is registered with CTest.
#
# Under Wine a process that dies of an unhandled exception can still exit with
# status 0, so a Windows test passes only when its own output says so: a
# GoogleTest program's closing "[  PASSED  ]" line for at least one test, or a
# script's own closing line. Wine's crash report, GoogleTest's failure line and
# the status line that scripts/wine-test prints for a non-zero exit fail it
# whatever else the output holds.
set(PLUGREG_GTEST_PASSED "\\[  PASSED  \\] [1-9][0-9]* tests?\\.")
set(PLUGREG_TEST_FAILED "wine: Unhandled|Unhandled exception|wine-test: .* exited with status|\\[  FAILED  \\]")

# Tests that hold the user's one order-list lock on purpose, contend for it, or
# change the plugin list of the prefix's own HKEY_CURRENT_USER (the tool, the
# installer, the consumer) run one at a time under this CTest resource lock,
# whichever folder they are in. Every export takes the lock for a moment; a
# test that holds it for seconds or squats its name runs alone (RUN_SERIAL),
# so that no other test's calls wait on it.
set(PLUGREG_USER_LOCK user-order-list)

# plugreg_discover_tests(target [USES_USER_LOCK] [RUN_SERIAL] [TIMEOUT seconds])
# Registers each GoogleTest case of `target` as a CTest test of its own.
function(plugreg_discover_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "USES_USER_LOCK;RUN_SERIAL" "TIMEOUT" "")
    set(properties
        PASS_REGULAR_EXPRESSION "${PLUGREG_GTEST_PASSED}"
        FAIL_REGULAR_EXPRESSION "${PLUGREG_TEST_FAILED}")
    if(ARG_USES_USER_LOCK)
        list(APPEND properties RESOURCE_LOCK ${PLUGREG_USER_LOCK})
    endif()
    if(ARG_RUN_SERIAL)
        list(APPEND properties RUN_SERIAL TRUE)
    endif()
    if(ARG_TIMEOUT)
        list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
        PROPERTIES ${properties})
endfunction()

# plugreg_add_script_test(NAME name COMMAND command... PASSED regex
#                         [USES_USER_LOCK] [TIMEOUT seconds])
# A script passes only when it printed its closing line, matched by PASSED.
function(plugreg_add_script_test)
    cmake_parse_arguments(PARSE_ARGV 0 ARG "USES_USER_LOCK" "NAME;PASSED;TIMEOUT" "COMMAND")
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_COMMAND})
    set_tests_properties(${ARG_NAME} PROPERTIES
        PASS_REGULAR_EXPRESSION "${ARG_PASSED}"
        FAIL_REGULAR_EXPRESSION "${PLUGREG_TEST_FAILED}")
    if(ARG_USES_USER_LOCK)
        set_tests_properties(${ARG_NAME} PROPERTIES RESOURCE_LOCK ${PLUGREG_USER_LOCK})
    endif()
    if(ARG_TIMEOUT)
        set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endif()
endfunction()

# Tests run under Wine in the build tree's own prefix, with one wineserver and one Xvfb display for the whole
# ctest run (the fixture "wine" starts them, its cleanup stops them).

set(SUITE_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.in ${SUITE_WINE_RUN} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SUITE_WINE_RUN})
# The sound device of the Wine programs (wine-run names it in ALSA_CONFIG_PATH): ALSA's null device.
file(WRITE ${CMAKE_BINARY_DIR}/alsa-null.conf "pcm.!default { type null }\n")

if(NOT TARGET _suite_wine_fixture)
    add_custom_target(_suite_wine_fixture)
    add_test(NAME wine.start COMMAND ${SUITE_WINE_RUN} --start)
    add_test(NAME wine.stop COMMAND ${SUITE_WINE_RUN} --stop)
    set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
    set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
endif()

# A test program or check script that skipped a case and failed none ends with this code, so that ctest lists
# the entry as skipped: a skip is never counted as a pass. (The test programs' main does it; a script exits
# with it after its other checks.) Not an output pattern: ctest would take a matching line for a skip even
# when the program failed or crashed after printing it.
set(SUITE_SKIP_EXIT_CODE 77)

# suite_test_skips(<test>...) lets the entries (tests added with add_test) report a skip by that exit code.
function(suite_test_skips)
    set_tests_properties(${ARGN} PROPERTIES SKIP_RETURN_CODE ${SUITE_SKIP_EXIT_CODE})
endfunction()

# suite_add_test(<name> <target> [ISOLATED] [TIMEOUT s] [ARGS ...] [HOST_CHECK script ...])
#   Runs <target> under Wine. Unless ISOLATED is given, the test may touch the Windows folder's INI files or
#   the registry, so it holds the lock "windows-folder" and never runs beside another such test.
function(suite_add_test name target)
    cmake_parse_arguments(T "ISOLATED" "TIMEOUT" "ARGS;DEPENDS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 180)
    endif()
    add_test(NAME ${name} COMMAND ${SUITE_WINE_RUN} $<TARGET_FILE:${target}> ${T_ARGS})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT ${T_TIMEOUT}
                         ENVIRONMENT "SUITE_SOURCE_DIR=${SUITE_ROOT};SUITE_BUILD_DIR=${CMAKE_BINARY_DIR}")
    suite_test_skips(${name})
    if(NOT T_ISOLATED)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK windows-folder)
    endif()
endfunction()

# suite_add_gtest(<target> sources... [LIBS ...] [ISOLATED]) builds a GoogleTest program and registers it.
function(suite_add_gtest target)
    cmake_parse_arguments(T "ISOLATED" "TIMEOUT" "LIBS;SOURCES" ${ARGN})
    add_executable(${target} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
    target_link_libraries(${target} PRIVATE ${T_LIBS} suite_gtest_main)
    set(_iso)
    if(T_ISOLATED)
        set(_iso ISOLATED)
    endif()
    set(_to)
    if(T_TIMEOUT)
        set(_to TIMEOUT ${T_TIMEOUT})
    endif()
    suite_add_test(${target} ${target} ${_iso} ${_to})
endfunction()

# The binaries the suite ships (programs, DLLs, filter modules, the stand-ins it installs) and the way they are
# linked so that they load on Windows XP SP3.
#
# Everything is compiled with the posix-thread flavour of mingw-w64, whose C++ runtime has std::mutex,
# std::condition_variable and std::thread: GoogleTest and some tests need them. That runtime sits on
# winpthreads, which imports GetTickCount64 from KERNEL32 (Vista and later), so a binary linked with it does
# not start on XP ("entry point not found"). The product's own code uses Win32 threads and synchronisation
# only, so a shipped binary links the C++ and GCC runtime of the win32-thread flavour instead (the same GCC
# release and headers apart from the thread layer, built on XP-era primitives: TLS slots, semaphores,
# interlocked calls), and an empty thread library in front of winpthreads, so that any use of the posix
# thread layer in shipped code is a link error instead of a silent Vista import.
#
# suite_shipped(<target>) puts a program or DLL on the list and gives it that link set-up. The list is
# written at generate time to SUITE_SHIPPED_LIST (one path a line); the import check reads it.

set(SUITE_SHIPPED_LIST ${CMAKE_BINARY_DIR}/shipped-binaries.txt)

execute_process(COMMAND ${SUITE_XP_RUNTIME_COMPILER} -print-file-name=libstdc++.a
                OUTPUT_VARIABLE _suite_xp_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _suite_xp_rc)
if(NOT _suite_xp_rc EQUAL 0 OR NOT IS_ABSOLUTE "${_suite_xp_libstdcxx}" OR NOT EXISTS "${_suite_xp_libstdcxx}")
    message(FATAL_ERROR "The win32-thread runtime of ${SUITE_XP_RUNTIME_COMPILER} was not found "
                        "(package g++-mingw-w64-i686-win32; run scripts/setup.sh)")
endif()
get_filename_component(SUITE_XP_RUNTIME_DIR ${_suite_xp_libstdcxx} DIRECTORY)

# An archive with no members ("!<arch>" and nothing else), found before the real libpthread.a.
set(SUITE_XP_NOTHREADS_DIR ${CMAKE_BINARY_DIR}/xp-runtime)
foreach(_lib libpthread.a libwinpthread.a)
    file(CONFIGURE OUTPUT ${SUITE_XP_NOTHREADS_DIR}/${_lib} CONTENT "!<arch>\n")
endforeach()

# Link options only: the search path decides which libstdc++.a, libgcc.a and libgcc_eh.a the driver takes.
function(suite_xp_link target)
    target_link_options(${target} PRIVATE -L${SUITE_XP_NOTHREADS_DIR} -L${SUITE_XP_RUNTIME_DIR})
endfunction()

function(suite_shipped target)
    suite_xp_link(${target})
    set_property(GLOBAL APPEND PROPERTY SUITE_SHIPPED_TARGETS ${target})
endfunction()

# Runs once every folder has been read, so targets added anywhere in the tree are on the list.
function(_suite_shipped_write_list)
    get_property(_targets GLOBAL PROPERTY SUITE_SHIPPED_TARGETS)
    set(_content "")
    foreach(_t IN LISTS _targets)
        if(NOT TARGET ${_t})
            message(FATAL_ERROR "suite_shipped(${_t}): no such target")
        endif()
        get_target_property(_type ${_t} TYPE)
        if(NOT _type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
            message(FATAL_ERROR "suite_shipped(${_t}): a ${_type} is not a binary the suite ships")
        endif()
        string(APPEND _content "$<TARGET_FILE:${_t}>\n")
    endforeach()
    file(GENERATE OUTPUT ${SUITE_SHIPPED_LIST} CONTENT "${_content}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _suite_shipped_write_list)

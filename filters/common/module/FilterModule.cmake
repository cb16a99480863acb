# suite_filter_module(<target> <sources...>): one of the suite's DirectShow filter modules (or a stand-in of an
# outside one), an in-process COM server "<target>.ax" on the DirectShow base classes with the four exports of module.def. The prefix's
# set-up registers it with regsvr32, as the suite's installation would: the test runner runs the script once
# per prefix and again whenever the module is built anew. The module's folder adds suite_shipped(<target>).
include_guard(GLOBAL)

# A cache entry: the guard keeps later includes from setting a variable of their directory.
set(SUITE_FILTER_MODULE_DEF ${CMAKE_CURRENT_LIST_DIR}/module.def CACHE INTERNAL "The filter modules' exports")

function(suite_filter_module target)
    add_library(${target} SHARED ${ARGN} ${SUITE_FILTER_MODULE_DEF})
    set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".ax")
    target_link_libraries(${target} PRIVATE dsbase filtercommon strmiids)

    set(_setup ${CMAKE_BINARY_DIR}/prefix-setup/${target}.sh)
    file(RELATIVE_PATH _where ${SUITE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
    file(GENERATE OUTPUT ${_setup} CONTENT
"#!/bin/sh
# Registers the filter module ${target} (${CMAKE_PROJECT_NAME}: ${_where}) in the Wine prefix.
dll='$<TARGET_FILE:${target}>'
exec \"$WINE_RUN\" regsvr32 /s \"Z:$(printf '%s' \"$dll\" | tr / '\\\\')\" 9>&-
" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    add_custom_command(TARGET ${target} POST_BUILD COMMAND ${CMAKE_COMMAND} -E touch ${_setup})
endfunction()

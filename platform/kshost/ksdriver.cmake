# Rules for kernel-mode code built twice. Kernel sources include kshost/kddk.h and nothing of user mode; they are
# compiled once (a kernel library) and linked into:
#   <name>.sys  the kernel image: native subsystem, entry DriverEntry, imports from ntoskrnl.exe and hal.dll only
#   <name>.dll  the user-mode build: the same imports, answered by kshost.dll, which loads it
set(KSHOST_DDK_INCLUDE /usr/i686-w64-mingw32/include/ddk CACHE INTERNAL "")
if(NOT EXISTS ${KSHOST_DDK_INCLUDE}/ntddk.h)
    message(FATAL_ERROR "mingw-w64 DDK headers not found in ${KSHOST_DDK_INCLUDE}")
endif()
find_program(KSHOST_DLLTOOL i686-w64-mingw32-dlltool REQUIRED)
find_program(KSHOST_OBJDUMP i686-w64-mingw32-objdump REQUIRED)
# kshost.dll, the drivers' user-mode builds and the programs that load them share one folder, so that the
# drivers' import of kshost.dll finds the copy already loaded.
set(KSHOST_OUTPUT_DIR ${CMAKE_BINARY_DIR}/kshost CACHE INTERNAL "")
set(KSHOST_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/include CACHE INTERNAL "")

# Kernel code: no C++ exceptions, no RTTI, no thread-safe statics (none of them exists in the kernel).
set(KSHOST_KERNEL_OPTIONS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector CACHE INTERNAL "")

function(kshost_kernel_code target)
    target_include_directories(${target} SYSTEM PRIVATE ${KSHOST_DDK_INCLUDE})
    target_include_directories(${target} PRIVATE ${KSHOST_INCLUDE})
    target_compile_options(${target} PRIVATE ${KSHOST_KERNEL_OPTIONS})
endfunction()

# kshost_add_kernel_library(<name> <sources>...): kernel code shared by drivers. Whatever links it gets the
# imports after it on the link line, chosen by the linking target: a kernel image (KSHOST_KERNEL_IMAGE) the
# system's import libraries (and stream.sys's when KSHOST_STREAM_CLASS), a user-mode build kshost.dll's.
function(kshost_add_kernel_library name)
    add_library(${name} STATIC ${ARGN})
    kshost_kernel_code(${name})
    get_property(_import GLOBAL PROPERTY KSHOST_IMPORT_LIB)
    get_property(_stream GLOBAL PROPERTY KSHOST_STREAM_LIB)
    set(_image "$<BOOL:$<TARGET_PROPERTY:KSHOST_KERNEL_IMAGE>>")
    set(_class "$<BOOL:$<TARGET_PROPERTY:KSHOST_STREAM_CLASS>>")
    target_link_libraries(${name} INTERFACE "$<$<AND:${_image},${_class}>:${_stream}>" "$<${_image}:ntoskrnl>"
                          "$<${_image}:hal>" "$<${_image}:gcc>" "$<$<NOT:${_image}>:${_import}>")
endfunction()

# kshost_add_driver(<name> SOURCES ... [LIBS kernel libraries...] [STREAM]): <name>.sys and <name>.dll. STREAM: a
# stream-class minidriver, whose kernel image also imports from stream.sys (kshost.dll answers both in the DLL).
function(kshost_add_driver name)
    cmake_parse_arguments(D "STREAM" "" "SOURCES;LIBS" ${ARGN})
    kshost_add_kernel_library(${name}_code ${D_SOURCES})
    target_link_libraries(${name}_code PUBLIC ${D_LIBS})
    # Static libraries need some object of their own to link; the entry point lives in the sources.
    set(_entry_def ${CMAKE_CURRENT_BINARY_DIR}/${name}_entry.def)
    file(WRITE ${_entry_def} "EXPORTS\n    DriverEntry=DriverEntry@8\n")

    add_library(${name} SHARED ${_entry_def})
    set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${KSHOST_OUTPUT_DIR}
                          LINKER_LANGUAGE CXX)
    target_link_options(${name} PRIVATE -Wl,--whole-archive $<TARGET_FILE:${name}_code> -Wl,--no-whole-archive)
    target_link_libraries(${name} PRIVATE ${name}_code)
    add_dependencies(${name} ${name}_code kshost_import)

    add_executable(${name}_sys ${_entry_def})
    set_target_properties(${name}_sys PROPERTIES OUTPUT_NAME ${name} SUFFIX .sys LINKER_LANGUAGE CXX)
    target_link_options(${name}_sys PRIVATE -nostdlib -Wl,--subsystem,native -Wl,--entry,_DriverEntry@8
                        -Wl,--image-base,0x10000 -Wl,--whole-archive $<TARGET_FILE:${name}_code>
                        -Wl,--no-whole-archive)
    set_target_properties(${name}_sys PROPERTIES KSHOST_KERNEL_IMAGE ON KSHOST_STREAM_CLASS ${D_STREAM})
    if(D_STREAM)
        add_dependencies(${name}_sys kshost_stream_import)
    endif()
    target_link_libraries(${name}_sys PRIVATE ${name}_code)
    add_dependencies(${name}_sys ${name}_code)
endfunction()

# A check on the build host that the kernel image is one Windows would load as a driver.
function(kshost_add_image_test target)
    add_test(NAME ${target}_image
             COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${KSHOST_OBJDUMP} -DIMAGE=$<TARGET_FILE:${target}>
                     "-DALLOWED=${ARGN}" -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/checkimage.cmake)
    suite_test_skips(${target}_image)
endfunction()

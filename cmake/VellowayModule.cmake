# One recipe for every module we build: the deliverables, the test modules, the benchmark's
# baseline and the command-line host's stand-ins all link through velloway_add_module.
#
# velloway_add_module(NAME
#   [KERNEL kernel]        links the kernel_<kernel> objects: a filterRow hook and its row routines
#   [SOURCES file...]      sources of the module's own
#   [RC script]            its resource script; the shared pieces are on the include path
#   [EXPORTS template]     the export list, configured with MODULE_NAME and DISSOLVE_EXPORT:
#                          modules/exports.def.in (ENTRYPOINT @1, DissolveProc @2) when not given,
#                          NONE for a module whose sources mark what it exports
#   [OUTPUT_DIR dir]       where NAME.8bf goes; the build's plugins/ when not given
#   [DEFINITIONS def...]   compile definitions of its sources and its script
#   [NO_FRAMEWORK])        a module of its own making, without the shared framework
#
# Every module is stripped and carries no time stamp or build id, so the same source gives the
# same bytes. With VELLOWAY_NO_CRT (the clang tool chains) a module links without any C run-time:
# DllMain is the entry, and the only libraries are import libraries of the system DLLs made from
# our own lists of the routines we call (modules/imports/).
function(velloway_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_FRAMEWORK" "KERNEL;RC;EXPORTS;OUTPUT_DIR"
                        "SOURCES;DEFINITIONS")
  if(NOT arg_OUTPUT_DIR)
    set(arg_OUTPUT_DIR ${CMAKE_BINARY_DIR}/plugins)
  endif()
  if(NOT arg_EXPORTS)
    set(arg_EXPORTS ${CMAKE_SOURCE_DIR}/modules/exports.def.in)
  endif()

  set(sources ${arg_SOURCES})
  if(arg_KERNEL)
    list(APPEND sources $<TARGET_OBJECTS:kernel_${arg_KERNEL}>)
  endif()
  if(NOT arg_EXPORTS STREQUAL "NONE")
    set(MODULE_NAME ${name})
    configure_file(${arg_EXPORTS} ${CMAKE_CURRENT_BINARY_DIR}/${name}.def @ONLY)
    list(APPEND sources ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
  endif()
  if(arg_RC)
    list(APPEND sources ${arg_RC})
    set(rc_flags ${VELLOWAY_RC_ARCH} -I${VELLOWAY_RESOURCE_DIR} -I${CMAKE_BINARY_DIR}/resources)
    list(JOIN rc_flags " " rc_flags)
    set_source_files_properties(${arg_RC} PROPERTIES COMPILE_FLAGS "${rc_flags}"
                                OBJECT_DEPENDS "${VELLOWAY_RESOURCE_DEPENDS}")
  endif()

  add_library(${name} SHARED ${sources})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".8bf"
                        RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIR})
  if(arg_NO_FRAMEWORK)
    target_link_libraries(${name} PRIVATE velloway_framework_headers)
  else()
    target_link_libraries(${name} PRIVATE velloway_framework)
  endif()
  if(arg_SOURCES)
    target_compile_options(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${VELLOWAY_MODULE_FLAGS}>")
  endif()
  if(arg_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  endif()

  if(VELLOWAY_NO_CRT)
    if(arg_NO_FRAMEWORK)
      message(FATAL_ERROR "${name}: a module without the framework has no DllMain to enter by")
    endif()
    velloway_system_imports()
    add_dependencies(${name} velloway_system_imports)
    target_link_options(${name} PRIVATE -nostdlib -Wl,--entry=DllMain -s
                        -Wl,--no-insert-timestamp)
    target_link_libraries(${name} PRIVATE ${VELLOWAY_SYSTEM_IMPORT_LIBRARIES})
  else()
    target_link_options(${name} PRIVATE -static -static-libgcc -s -Wl,--no-insert-timestamp
                        -Wl,--build-id=none)
  endif()
endfunction()

# The import libraries of the four system DLLs a module may use, made once per build by the
# tool chain's dlltool from the lists in modules/imports/.
set(VELLOWAY_SYSTEM_IMPORTS kernel32 user32 gdi32 msvcrt)
set(VELLOWAY_SYSTEM_IMPORT_LIBRARIES "")
foreach(dll IN LISTS VELLOWAY_SYSTEM_IMPORTS)
  list(APPEND VELLOWAY_SYSTEM_IMPORT_LIBRARIES ${CMAKE_BINARY_DIR}/imports/lib${dll}.a)
endforeach()

function(velloway_system_imports)
  if(TARGET velloway_system_imports)
    return()
  endif()
  set(outputs "")
  foreach(dll IN LISTS VELLOWAY_SYSTEM_IMPORTS)
    set(list ${CMAKE_SOURCE_DIR}/modules/imports/${dll}.def)
    set(library ${CMAKE_BINARY_DIR}/imports/lib${dll}.a)
    add_custom_command(OUTPUT ${library}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/imports
      COMMAND ${VELLOWAY_DLLTOOL} -m ${VELLOWAY_DLLTOOL_MACHINE} -d ${list} -l ${library}
      DEPENDS ${list} VERBATIM)
    list(APPEND outputs ${library})
  endforeach()
  add_custom_target(velloway_system_imports DEPENDS ${outputs})
endfunction()

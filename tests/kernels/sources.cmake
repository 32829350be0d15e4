# The sources of a deliverable's kernel test program, for the Wine and the native builds alike:
# a filter that edits transparency takes the veil tests (its pattern in veil_hooks_test.cpp's
# table, its rule in module_facts.h), any other its own tests/kernels/NAME_test.cpp.
function(velloway_kernel_test_sources out module)
  string(TOLOWER ${module} stem)
  set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  if(module IN_LIST VELLOWAY_TRANSPARENCY_FILTERS)
    set(${out} ${here}/veil_hooks_test.cpp ${here}/veil_rows_test.cpp PARENT_SCOPE)
  else()
    set(${out} ${here}/${stem}_test.cpp PARENT_SCOPE)
  endif()
endfunction()

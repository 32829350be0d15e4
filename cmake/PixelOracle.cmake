# pixel_oracle (tests/support/pixel_oracle.cpp): the tests' module facts and formulas as a
# program of the machine the tests run on, for the Python tests to ask. It is built with that
# machine's own compiler, whatever this build's target, so asking it starts no Wine.
# VELLOWAY_PIXEL_ORACLE names the program.
find_program(VELLOWAY_NATIVE_CXX NAMES g++ c++ clang++-15 REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(VELLOWAY_PIXEL_ORACLE ${CMAKE_BINARY_DIR}/tests/pixel_oracle)
set(oracle_sources ${CMAKE_SOURCE_DIR}/tests/support)
add_custom_command(OUTPUT ${VELLOWAY_PIXEL_ORACLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests
  COMMAND ${VELLOWAY_NATIVE_CXX} -std=c++17 -O2 -Wall -Wextra -Werror -I${oracle_sources}
          -I${CMAKE_SOURCE_DIR}/tests/kernels ${oracle_sources}/pixel_oracle.cpp -o ${VELLOWAY_PIXEL_ORACLE}
  DEPENDS ${oracle_sources}/pixel_oracle.cpp ${oracle_sources}/expected_picture.h
          ${oracle_sources}/module_facts.h ${CMAKE_SOURCE_DIR}/tests/kernels/pixel_formulas.h
  COMMENT "Building the native pixel_oracle" VERBATIM)
add_custom_target(pixel_oracle ALL DEPENDS ${VELLOWAY_PIXEL_ORACLE})

# gimp/ built natively (it runs on the machine, not under Wine) by a CMake of its own, since this
# build's compilers are Windows cross compilers. VELLOWAY_GIMP_PLUGIN_FILE names the program.
include(ExternalProject)
set(VELLOWAY_GIMP_PLUGIN_FILE ${CMAKE_BINARY_DIR}/gimp/velloway-gimp)
ExternalProject_Add(velloway_gimp
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/gimp
  BINARY_DIR ${CMAKE_BINARY_DIR}/gimp
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DVELLOWAY_BUILD_DIR=${CMAKE_BINARY_DIR}
             -DVELLOWAY_SOURCE_DIR=${CMAKE_SOURCE_DIR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${VELLOWAY_GIMP_PLUGIN_FILE})

# Cross tool chain: clang for x64 Windows, linking the modules exactly as the ARM64 build does
# (no C run-time, DllMain as the entry), so that the x64 tests under Wine exercise that link.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VELLOWAY_TARGET x86_64-w64-mingw32)
set(VELLOWAY_DLLTOOL_MACHINE i386:x86-64)
include(${CMAKE_CURRENT_LIST_DIR}/clang-mingw-common.cmake)

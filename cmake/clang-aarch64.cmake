# Cross tool chain: Debian's clang, lld and llvm for 64-bit Windows on ARM, against Debian's
# mingw-w64 headers. Debian has no mingw C run-time or import libraries for ARM64, so the modules
# link without a run-time (VELLOWAY_NO_CRT) against import libraries made from our own lists.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(VELLOWAY_TARGET aarch64-w64-mingw32)
set(VELLOWAY_DLLTOOL_MACHINE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/clang-mingw-common.cmake)

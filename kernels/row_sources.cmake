# The sources of the row routines, for VELLOWAY_ARCH, as file names in kernels/: read by this
# folder's CMakeLists.txt and by the native ARM64 tests, which build the same routines for Linux.
set(swap_rows swap_stereo_row.cpp swap_stereo_sse2.cpp swap_stereo_ssse3.cpp swap_stereo_avx2.cpp)
set(fold_rows fold_luminance_row.cpp fold_luminance_sse2.cpp fold_luminance_ssse3.cpp
  fold_luminance_avx2.cpp fold_luminance_avx512.cpp)
set(veil_rows veil_row.cpp veil_row_sse2.cpp veil_row_avx2.cpp)
set(processor_check cpu_features.cpp)

# ARM64: the scalar routines and NEON, which every ARM64 processor has; nothing to check at run
# time, and the x86 versions do not build there.
if(VELLOWAY_ARCH STREQUAL arm64)
  set(swap_rows swap_stereo_row.cpp swap_stereo_neon.cpp)
  set(fold_rows fold_luminance_row.cpp fold_luminance_neon.cpp)
  set(veil_rows veil_row.cpp veil_row_neon.cpp)
  set(processor_check "")
endif()


# What the two clang tool chains share; the including file sets VELLOWAY_TARGET and
# VELLOWAY_DLLTOOL_MACHINE.
set(CMAKE_C_COMPILER clang-15)
set(CMAKE_CXX_COMPILER clang++-15)
set(CMAKE_C_COMPILER_TARGET ${VELLOWAY_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${VELLOWAY_TARGET})
set(CMAKE_RC_COMPILER llvm-windres-15)
set(CMAKE_RC_FLAGS_INIT "--target=${VELLOWAY_TARGET} -I/usr/share/mingw-w64/include")
set(CMAKE_C_FLAGS_INIT "-isystem /usr/share/mingw-w64/include")
set(CMAKE_CXX_FLAGS_INIT "-isystem /usr/share/mingw-w64/include")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld-15")
set(VELLOWAY_DLLTOOL llvm-dlltool-15)
set(VELLOWAY_NO_CRT ON)
# Nothing here can link a program, so the compiler checks build a library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# No default system libraries: a module links exactly the import libraries it names.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "")

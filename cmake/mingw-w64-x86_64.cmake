# Cross-compiling the Windows program (64-bit, PE32+) on Debian with
# mingw-w64's GCC in the posix thread model (std::thread and std::mutex,
# which GoogleTest needs; the win32 model of GCC 12 has neither).
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Everything is linked statically: the programs import only DLLs that come
# with Windows. Programs built here run on the build host under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR), which is how CTest runs the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QTN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QTN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QTN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QTN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QTN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(QTN_WINE NAMES wine wine64)
if(QTN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QTN_WINE})
endif()

# -O2 as the Linux build (RelWithDebInfo): GCC 12 gives false -Wrestrict and
# -Warray-bounds warnings on std::string at -O3, which -Werror would stop on.
# (Set as the cache's values: CMake's GNU rules append -O3 to the _INIT
# flags, and the last -O wins.)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of a release build")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of a release build")

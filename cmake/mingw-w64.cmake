# Cross build for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The programs are linked statically, so each is one .EXE that needs no DLLs
# beside it. Where Wine is installed, it runs the cross-built tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GYM_MINGW_PREFIX x86_64-w64-mingw32)

find_program(GYM_MINGW_CXX NAMES ${GYM_MINGW_PREFIX}-g++-posix ${GYM_MINGW_PREFIX}-g++ REQUIRED)
find_program(GYM_MINGW_CC NAMES ${GYM_MINGW_PREFIX}-gcc-posix ${GYM_MINGW_PREFIX}-gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${GYM_MINGW_CXX})
set(CMAKE_C_COMPILER ${GYM_MINGW_CC})
set(CMAKE_RC_COMPILER ${GYM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GYM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(GYM_WINE NAMES wine wine64)
if(GYM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GYM_WINE})
endif()

# The common part of the cross builds for other Linux processors with
# Debian's cross compilers (g++-TRIPLE) and the target's libraries installed
# through multiarch (libncurses-dev:ARCH and the like, in /usr/lib/TRIPLE).
# Each cmake/TRIPLE.cmake sets GYM_CROSS_TRIPLE, CMAKE_SYSTEM_PROCESSOR,
# GYM_DEB_ARCH and GYM_QEMU, then includes this file. Where qemu-user is
# installed, ctest runs the cross-built tests under it.
set(CMAKE_SYSTEM_NAME Linux)

find_program(GYM_CROSS_CXX NAMES ${GYM_CROSS_TRIPLE}-g++ REQUIRED)
find_program(GYM_CROSS_CC NAMES ${GYM_CROSS_TRIPLE}-gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${GYM_CROSS_CXX})
set(CMAKE_C_COMPILER ${GYM_CROSS_CC})

# Libraries, headers and CMake packages are the target's multiarch ones
# (/usr/lib/TRIPLE, /usr/include/TRIPLE); the build's tools are the host's.
set(CMAKE_LIBRARY_ARCHITECTURE ${GYM_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config reads the target's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${GYM_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The .deb made by cpack in this build is the target's (dpkg-deb -f shows it).
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${GYM_DEB_ARCH})

find_program(GYM_QEMU_PROGRAM NAMES ${GYM_QEMU})
if(GYM_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GYM_QEMU_PROGRAM})
endif()

# Cross build for 32-bit ARM Linux with hardware floating point (armhf,
# ARMv7): a Raspberry Pi 2, 3, 4 or 5 with a 32-bit system (not the ARMv6 of
# a Pi 1 or Zero)
# (Debian's g++-arm-linux-gnueabihf and the target's libraries through multiarch):
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
# tools/cross_check.sh armhf installs what it needs, builds and runs the tests under qemu-arm.
set(GYM_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(GYM_DEB_ARCH armhf)
set(GYM_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Cross build for 64-bit ARM Linux (arm64): a Raspberry Pi 3, 4 or 5 with a
# 64-bit system
# (Debian's g++-aarch64-linux-gnu and the target's libraries through multiarch):
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# tools/cross_check.sh arm64 installs what it needs, builds and runs the tests under qemu-aarch64.
set(GYM_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(GYM_DEB_ARCH arm64)
set(GYM_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Cross build for IBM Z Linux (s390x): a big-endian host, where every record
# of the data files is in the other byte order from the host's own
# (Debian's g++-s390x-linux-gnu and the target's libraries through multiarch):
#   cmake -S . -B build-s390x -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
# tools/cross_check.sh s390x installs what it needs, builds and runs the tests under qemu-s390x.
set(GYM_CROSS_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(GYM_DEB_ARCH s390x)
set(GYM_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

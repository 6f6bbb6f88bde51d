# Cross-build for aarch64 Linux with Debian's g++-aarch64-linux-gnu and the
# arm64 -dev packages installed through multiarch (/usr/lib/aarch64-linux-gnu);
# programs built here run under qemu-aarch64 user mode.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)

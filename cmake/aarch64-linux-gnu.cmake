# Cross build for arm64 (aarch64-linux-gnu) on a Debian amd64 machine, with Debian's cross
# compiler and the arm64 libraries installed through multiarch (`scripts/install-deps.sh arm64`).
# The arm64 programs (the tests, gtest's test discovery, the man page step) run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Multiarch keeps the arm64 libraries beside the build machine's, under the same root: CMake
# looks in /usr/lib/aarch64-linux-gnu (and its cmake/ folder) and never in the amd64 ones.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config reads only the arm64 .pc files and the architecture-independent ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# The loader and libc of the multiarch libc6:arm64 live at their usual paths, so qemu takes
# every library from the root as an arm64 machine would. `-L /usr/aarch64-linux-gnu` would pair
# the cross package's loader with the multiarch libc, two releases of glibc that do not mix: a
# program then hangs in its first pthread_create.
# qemu computes the architected pointer-authentication cipher in software, which makes code
# built with -mbranch-protection seven times slower; its own cheaper algorithm still signs and
# checks every return address.
find_program(LMR_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(LMR_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LMR_QEMU_AARCH64} -L / -cpu max,pauth-impdef=on)
endif()

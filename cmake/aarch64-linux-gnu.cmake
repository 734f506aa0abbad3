# Cross build for 64-bit Arm Linux with Debian's cross compilers.
#
# No sysroot: Debian's multiarch layout keeps the arm64 libraries in
# /usr/lib/aarch64-linux-gnu and the arch-specific headers in
# /usr/include/aarch64-linux-gnu, beside the native ones, and the cross
# compilers search those folders by themselves.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KALO_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KALO_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KALO_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KALO_CROSS_TRIPLET})

# pkg-config must read the arm64 .pc files only; a native one found first
# would hand the build x86_64 link paths.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${KALO_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Tools run on the build machine; libraries, headers and packages come from
# the target's multiarch folders (found through CMAKE_LIBRARY_ARCHITECTURE).
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Tests run under qemu-aarch64 (CMAKE_CROSSCOMPILING_EMULATOR, set by the
# aarch64 preset). Its -L root is this toolchain's folder, where the cross
# dynamic loader lives; the emulated library path puts the toolchain's own
# lib folder first as well, because the arm64 libc that the multiarch
# libraries pull in can be a different build from that loader, and such a
# pair hangs as soon as a thread is created.

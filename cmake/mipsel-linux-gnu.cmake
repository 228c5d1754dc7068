# The receiver's processor: MIPS32 little-endian, Debian's cross toolchain.
# Programs built with it run here under qemu-user, called explicitly (no
# binfmt registration on these machines).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
# Debian's cross compiler turns on 64-bit time and file offsets for 32-bit
# processors; the receiver's C library has the classic 32-bit interfaces, so
# the programs (and the stand-ins that take the C library's place) use those.
set(CMAKE_C_FLAGS_INIT "-U_TIME_BITS -U_FILE_OFFSET_BITS")
set(CMAKE_CXX_FLAGS_INIT "-U_TIME_BITS -U_FILE_OFFSET_BITS")
# Debian builds no WPE WebKit, GStreamer or FFmpeg for mipsel: trees made with
# this file build what needs nothing but the C library (-DZYN_NAVIGATOR=OFF
# -DZYN_DTSAC3=OFF).
set(ZYN_TARGET_SYSROOT /usr/mipsel-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${ZYN_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mipsel -L ${ZYN_TARGET_SYSROOT})

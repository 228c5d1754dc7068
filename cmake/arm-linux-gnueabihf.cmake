# 32-bit ARM (Debian armhf), the processor of the newer 32-bit receivers:
# Debian's cross compiler against the root's armhf libraries, which sit beside
# the native ones (multiarch). It has the receiver's 32-bit sizes, so every
# program is built here, the browser and the plugin included. Programs run
# under qemu-user; the browser also needs qemu-arm registered in binfmt_misc,
# since the engine starts its own processes.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# The C library's default here: 64-bit time and file offsets, as on most
# newer 32-bit systems; the stand-ins catch both names of each such call.
# Everything here is built by one compiler: GCC's note that ARM passes some
# arguments differently since GCC 7.1 concerns nothing we link.
set(CMAKE_C_FLAGS_INIT -Wno-psabi)
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config reads the armhf libraries' files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)

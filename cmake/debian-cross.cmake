# Cross build for one Debian architecture with Debian's cross compilers
# (g++-TRIPLE), linked statically, so that the program and the tests run
# under qemu-user without the architecture's libraries, or natively where
# the host runs them (i386 on amd64). KESTRAVO_ARCH names the architecture
# as Debian does: i386, armhf, arm64, ppc64el or s390x. -DKESTRAVO_STATIC=OFF
# links against the architecture's shared libraries instead, as its Debian
# package does.
#
#   cmake -S . -B build/s390x -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake -DKESTRAVO_ARCH=s390x
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTRAVO_ARCH KESTRAVO_STATIC)
if(KESTRAVO_ARCH STREQUAL i386)
  set(triple i686-linux-gnu)
  set(CMAKE_SYSTEM_PROCESSOR i686)
  set(qemu qemu-i386)
elseif(KESTRAVO_ARCH STREQUAL armhf)
  set(triple arm-linux-gnueabihf)
  set(CMAKE_SYSTEM_PROCESSOR armv7l)
  set(qemu qemu-arm)
  # Without the notes that GCC 7.1 changed how some arguments are passed:
  # every part of the build comes from one compiler.
  set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
elseif(KESTRAVO_ARCH STREQUAL arm64)
  set(triple aarch64-linux-gnu)
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(qemu qemu-aarch64)
elseif(KESTRAVO_ARCH STREQUAL ppc64el)
  set(triple powerpc64le-linux-gnu)
  set(CMAKE_SYSTEM_PROCESSOR ppc64le)
  set(qemu qemu-ppc64le)
elseif(KESTRAVO_ARCH STREQUAL s390x)
  set(triple s390x-linux-gnu)
  set(CMAKE_SYSTEM_PROCESSOR s390x)
  set(qemu qemu-s390x)
else()
  message(FATAL_ERROR "KESTRAVO_ARCH must be i386, armhf, arm64, ppc64el or s390x, not '${KESTRAVO_ARCH}'")
endif()

set(CMAKE_SYSTEM_NAME Linux)
# The target of the compilers, whose libraries are under /usr/TRIPLE/lib.
set(KESTRAVO_TRIPLE ${triple} CACHE INTERNAL "")
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NOT DEFINED KESTRAVO_STATIC OR KESTRAVO_STATIC)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()
# The Debian package of the architecture.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KESTRAVO_ARCH})

# The tests run under QEMU, except where this host runs the architecture's
# programs itself.
execute_process(COMMAND uname -m OUTPUT_VARIABLE host_machine OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT (KESTRAVO_ARCH STREQUAL i386 AND host_machine STREQUAL x86_64))
  find_program(KESTRAVO_QEMU ${qemu})
  if(KESTRAVO_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRAVO_QEMU})
  endif()
endif()

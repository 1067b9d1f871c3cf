# SPDX-License-Identifier: GPL-2.0-or-later
# Cross-builds for 64-bit Windows with Debian's mingw-w64 (scripts/build-windows.sh). The POSIX
# thread model, which std::thread needs, and the compiler's own runtime linked in statically, so
# that no DLL of the compiler has to sit beside the program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZKV_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZKV_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZKV_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZKV_MINGW}-windres)
# The libraries the build script made (given with -DCMAKE_FIND_ROOT_PATH), then mingw-w64's.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ZKV_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# winpthread too: -static makes the linker take every library as an archive.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Cross compilation for 32-bit Windows (i686) with mingw-w64 from Debian.
# The posix thread model gives std::thread; libgcc, libstdc++ and winpthread
# are linked statically so each program is one .exe.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TELV_MINGW i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${TELV_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TELV_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER  ${TELV_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TELV_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# One floating-point model for both builds: SSE2 arithmetic, as on x86-64.
# This needs a Pentium 4 / Athlon 64 class processor or later.
set(CMAKE_C_FLAGS_INIT   "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# 32-bit Windows: the shipped player.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARQ_HOST_TRIPLET i686-w64-mingw32)
set(TARQ_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)

# 64-bit Windows. The player ships as 32-bit; this build exists so the Windows code runs
# under 64-bit Wine on hosts that cannot execute 32-bit programs.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARQ_HOST_TRIPLET x86_64-w64-mingw32)
set(TARQ_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)

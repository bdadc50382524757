# MinGW-w64 cross compilation for the triplet set by the including toolchain file.
# The -posix compilers carry std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TARQ_HOST_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARQ_HOST_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TARQ_HOST_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TARQ_HOST_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests run under Wine through the build tree's Wine session.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)

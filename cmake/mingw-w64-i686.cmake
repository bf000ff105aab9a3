# Cross-build for 32-bit Windows with Debian's MinGW-w64. Its tests are
# built, not run: Wine's 32-bit support needs the i386 architecture.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(triple i686-w64-mingw32)
set(mingw_package g++-mingw-w64-i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

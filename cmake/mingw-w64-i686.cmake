# Cross build for 32-bit Windows with MinGW-w64 (see mingw-w64-common.cmake).
# Its tests run under 32-bit Wine (wine32, Debian's i386 multiarch).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(sysid_mingw_triplet i686-w64-mingw32)
# High-entropy addresses exist for 64-bit programs only.
set(sysid_pe_extra_flags "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Cross build for 64-bit Windows with MinGW-w64 (see mingw-w64-common.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(sysid_mingw_triplet x86_64-w64-mingw32)
# 64-bit programs may take high-entropy (64-bit) random addresses.
set(sysid_pe_extra_flags ",--high-entropy-va")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

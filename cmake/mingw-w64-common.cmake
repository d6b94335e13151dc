# What both Windows cross builds share, included by mingw-w64-x86_64.cmake
# and mingw-w64-i686.cmake once they have set:
#   sysid_mingw_triplet   the MinGW-w64 tools' prefix (x86_64-w64-mingw32)
#   sysid_pe_extra_flags  linker flags of this architecture only
# The -posix compilers carry std::thread and std::mutex, which GoogleTest
# needs. Everything is linked statically so each .exe imports only system
# DLLs; the programs run under Wine for the tests.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${sysid_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${sysid_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${sysid_mingw_triplet}-windres)
set(CMAKE_STRIP /usr/bin/${sysid_mingw_triplet}-strip)
# The tools the build runs itself (dlltool for systemid.lib).
set(SYSID_MINGW_TRIPLET ${sysid_mingw_triplet})

set(CMAKE_FIND_ROOT_PATH /usr/${sysid_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Every program and library: address space layout randomisation (with the
# base relocations it needs, which ld writes for --dynamicbase even when
# linking statically), no executable data (DEP), and no link time in the PE
# header; plus what the architecture adds.
set(sysid_pe_flags "-Wl,--dynamicbase,--nxcompat,--no-insert-timestamp${sysid_pe_extra_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ ${sysid_pe_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ ${sysid_pe_flags}")
# Release programs are stripped by the linker: a later strip would write the
# current time into the PE header (so the .zip does not strip again).
foreach(config IN ITEMS RELEASE MINSIZEREL)
  set(CMAKE_EXE_LINKER_FLAGS_${config}_INIT "-s")
  set(CMAKE_SHARED_LINKER_FLAGS_${config}_INIT "-s")
endforeach()
# Tests run under Wine, in a prefix made for the architecture of the program
# (cmake/wine-run.sh reads it from the program).
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")

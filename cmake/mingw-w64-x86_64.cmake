# Cross build for 64-bit Windows with MinGW-w64. The -posix compilers carry
# std::thread and std::mutex, which GoogleTest needs. Everything is linked
# statically so each .exe imports only system DLLs; the programs run under
# Wine for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_STRIP /usr/bin/x86_64-w64-mingw32-strip)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Every program and library: address space layout randomisation (with the
# base relocations it needs, which ld writes for --dynamicbase even when
# linking statically), 64-bit high-entropy addresses, no executable data
# (DEP), and no link time in the PE header.
set(sysid_pe_flags "-Wl,--dynamicbase,--high-entropy-va,--nxcompat,--no-insert-timestamp")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ ${sysid_pe_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ ${sysid_pe_flags}")
# Release programs are stripped by the linker: a later strip would write the
# current time into the PE header (so the .zip does not strip again).
foreach(config IN ITEMS RELEASE MINSIZEREL)
  set(CMAKE_EXE_LINKER_FLAGS_${config}_INIT "-s")
  set(CMAKE_SHARED_LINKER_FLAGS_${config}_INIT "-s")
endforeach()
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")

# The Windows SDK's CMake package: with the SDK's folder in
# CMAKE_PREFIX_PATH (or as the examples find it, two folders above
# examples\cpp), find_package(SystemId CONFIG REQUIRED) gives
# SystemId::systemid, systemid.dll with its import library (systemid.lib for
# Microsoft's linker, libsystemid.dll.a for MinGW-w64), and, for MinGW-w64,
# SystemId::systemid_static, libsystemid.a with the Windows libraries and
# the C++ runtime it uses. SystemIdConfigVersion.cmake beside it refuses an
# SDK of the other architecture.
get_filename_component(_systemid_sdk "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET SystemId::systemid)
  add_library(SystemId::systemid SHARED IMPORTED)
  if(MSVC)
    set(_systemid_implib "${_systemid_sdk}/lib/systemid.lib")
  else()
    set(_systemid_implib "${_systemid_sdk}/lib/libsystemid.dll.a")
  endif()
  set_target_properties(SystemId::systemid PROPERTIES
    IMPORTED_LOCATION "${_systemid_sdk}/bin/systemid.dll"
    IMPORTED_IMPLIB "${_systemid_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_systemid_sdk}/include")
  unset(_systemid_implib)
  if(NOT MSVC)
    add_library(SystemId::systemid_static STATIC IMPORTED)
    set_target_properties(SystemId::systemid_static PROPERTIES
      IMPORTED_LOCATION "${_systemid_sdk}/lib/libsystemid.a"
      INTERFACE_INCLUDE_DIRECTORIES "${_systemid_sdk}/include"
      INTERFACE_COMPILE_DEFINITIONS SYSTEMID_STATIC
      INTERFACE_LINK_LIBRARIES "ole32;oleaut32;uuid;stdc++")
  endif()
endif()
unset(_systemid_sdk)
set(SystemId_FOUND TRUE)
